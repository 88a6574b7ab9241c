// The GGUF vocabulary check on any bytes.
#include "polish/GgufVocabularyCheck.h"

#include <ggml.h>

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr); // the reader's complaints are expected
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)parlane::ggufVocabularyFault(std::as_bytes(std::span(data, size)));
    return 0;
}
