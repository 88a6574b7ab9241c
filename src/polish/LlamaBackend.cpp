#include "polish/LlamaBackend.h"

#include "platform/log/Logger.h"

#include <llama.h>

#include <mutex>
#include <string>

namespace parlane {
namespace {

// llama.cpp writes one message in pieces (GGML_LOG_LEVEL_CONT goes on with the previous level) and ends it with
// a line feed; each thread's pieces are joined into one record.
void forwardLlamaLog(ggml_log_level level, const char* text, void*)
{
    thread_local ggml_log_level current = GGML_LOG_LEVEL_NONE;
    thread_local std::string message;
    const auto flushMessage = [] {
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        if (!message.empty())
            platform::Logger("llama").log(current == GGML_LOG_LEVEL_ERROR ? platform::LogLevel::error
                                                                          : platform::LogLevel::warning,
                                          message);
        message.clear();
    };
    if (level != GGML_LOG_LEVEL_CONT) {
        if (!message.empty())
            flushMessage(); // a message left without its line feed
        current = level;
    }
    if (current != GGML_LOG_LEVEL_WARN && current != GGML_LOG_LEVEL_ERROR)
        return;
    message += text ? text : "";
    if (!message.empty() && message.back() == '\n')
        flushMessage();
}

} // namespace

void ensureLlamaBackend()
{
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(forwardLlamaLog, nullptr);
        llama_backend_init();
    });
}

} // namespace parlane
