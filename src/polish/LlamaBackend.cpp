#include "polish/LlamaBackend.h"

#include <llama.h>

#include <mutex>

namespace parlane {

void ensureLlamaBackend()
{
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        llama_backend_init();
    });
}

} // namespace parlane
