/*
 * Builds TranscriptionError values through named factories that fill only the fields their kind
 * uses. It also composes the message handed to std::runtime_error from the kind, the payload and
 * the seconds.
 */
#include "dictation/TranscriptionError.h"

#include "dictation/WholeSecondsText.h"
#include "platform/language/LocaleNames.h"

namespace parlane {

// The base is built before the members, so describe reads the parameter payload before it is moved
// into payload_.
TranscriptionError::TranscriptionError(Kind kind, std::string payload, double after)
    : std::runtime_error(describe(kind, payload, after)), kind_(kind), payload_(std::move(payload)), after_(after)
{
}

TranscriptionError TranscriptionError::modelNotInstalled(std::string modelID)
{
    return {Kind::modelNotInstalled, std::move(modelID), 0};
}

TranscriptionError TranscriptionError::appleSpeechModelMissing(std::string localeIdentifier)
{
    return {Kind::appleSpeechModelMissing, std::move(localeIdentifier), 0};
}

// Only the seconds matter here; the payload stays empty.
TranscriptionError TranscriptionError::timedOut(double afterSeconds)
{
    return {Kind::timedOut, {}, afterSeconds};
}
TranscriptionError TranscriptionError::transcriptionFailed()
{
    return {Kind::transcriptionFailed, {}, 0};
}
TranscriptionError TranscriptionError::providerUnavailable()
{
    return {Kind::providerUnavailable, {}, 0};
}

std::string TranscriptionError::describe(Kind kind, const std::string& payload, double after)
{
    switch (kind) {
    case Kind::modelNotInstalled:
        return "The speech model “" + payload + "” isn't installed. Install it on the Models screen.";
    case Kind::appleSpeechModelMissing:
        // When localeDisplayName gives no name, the raw locale identifier appears in the message
        // instead.
        return "Apple Speech needs to download " + platform::localeDisplayName(payload).value_or(payload) +
            " once, and couldn't. Check your internet connection and try again, or pick a local model on the "
            "Models screen.";
    case Kind::timedOut:
        return "The speech engine didn't answer in " + wholeSecondsText(after) +
            " seconds. Try again; if it keeps happening, pick another model on the Models screen.";
    case Kind::transcriptionFailed:
        return "The speech model couldn't turn this take into text. Try again, or pick another one on the Models "
               "screen.";
    case Kind::providerUnavailable:
        return "Apple's speech recognition needs macOS 26. Pick a local model on the Models screen.";
    }
    // Reached only for a value outside the enumerators, which gives an empty message.
    return {};
}

} // namespace parlane
