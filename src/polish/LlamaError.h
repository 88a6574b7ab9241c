#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace parlane {

// A failure of the llama.cpp layer. Its description names the case and its values; callers forward it as a
// technical text, never as user text.
class LlamaError : public std::runtime_error {
public:
    enum class Kind { modelLoadFailed, promptTooLong, decodeFailed, contextFailed };

    static LlamaError modelLoadFailed(std::string fileName);
    static LlamaError promptTooLong(int tokens, int context);
    static LlamaError decodeFailed(int32_t code);
    static LlamaError contextFailed();

    Kind kind() const { return kind_; }
    const std::string& fileName() const { return fileName_; }
    int tokens() const { return tokens_; }
    int context() const { return context_; }
    int32_t code() const { return code_; }

    friend bool operator==(const LlamaError& a, const LlamaError& b)
    {
        return a.kind_ == b.kind_ && a.fileName_ == b.fileName_ && a.tokens_ == b.tokens_ && a.context_ == b.context_ &&
            a.code_ == b.code_;
    }

private:
    LlamaError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind_;
    std::string fileName_;
    int tokens_ = 0;
    int context_ = 0;
    int32_t code_ = 0;
};

} // namespace parlane
