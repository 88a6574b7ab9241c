#pragma once

#include <stdexcept>
#include <string_view>

namespace parlane {

// The input's format cannot be converted to the recording format.
class RecorderError : public std::runtime_error {
public:
    enum class Code { formatConversionUnsupported };

    explicit RecorderError(Code code = Code::formatConversionUnsupported)
        : std::runtime_error(std::string(causeText(code))), code_(code)
    {
    }
    Code code() const { return code_; }
    bool operator==(const RecorderError& other) const { return code_ == other.code_; }

    // What the take shows as the cause.
    static constexpr std::string_view causeText(Code)
    {
        return "This computer's audio input can't be recorded. Pick a different input device in the desktop's sound "
               "settings.";
    }

private:
    Code code_;
};

} // namespace parlane
