/*
 * Turns whatever stopped a take into the title and cause sentence the panel shows. The exception
 * overloads of causeFor pick a cause by the error's dynamic type, and the named constructors pair
 * a fixed title with that cause or with fixed text. engineRefusal decides before any recording
 * whether the transcription engine lets the take start at all.
 */
#include "dictation/TakeFailure.h"

#include "catalog/CurrentAvailability.h"
#include "dictation/RecorderError.h"
#include "dictation/WholeSecondsText.h"
#include "platform/speech/SpeechTranscriber.h"

namespace parlane {

// The type checks run in order. A domain error that is a missing-language error gets a fixed
// sentence, any recorder error gets the format-conversion cause text, and every other error gives
// its own what().
std::string TakeFailure::causeFor(const std::exception& error)
{
    // The transcription's and the recorder's errors carry their take texts as what().
    if (const auto* speech = dynamic_cast<const platform::DomainError*>(&error);
        speech && platform::isMissingLanguageError(*speech))
        return "Apple Speech doesn't have this language on this computer yet. Check your internet connection and try "
               "again, or pick a local model on the Models screen.";
    // The match is on the type alone, so each RecorderError here yields the same cause text
    // whatever code it carries.
    if (dynamic_cast<const RecorderError*>(&error))
        return std::string(RecorderError::causeText(RecorderError::Code::formatConversionUnsupported));
    return error.what();
}

std::string TakeFailure::causeFor(const std::exception_ptr& error)
{
    // Rethrowing is the only way to look inside an exception_ptr, so `error` must not be null.
    // Standard exceptions go through the typed overload; anything else is worded by describeError.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return causeFor(e);
    } catch (...) {
        return platform::describeError(error);
    }
}

TakeFailure TakeFailure::micTimeout(double seconds)
{
    return {"The microphone stopped responding",
            "It didn't answer in " + wholeSecondsText(seconds) +
                " seconds. Check the input device in the desktop's sound settings, then try again."};
}

TakeFailure TakeFailure::microphoneOff(const std::string& cause)
{
    // `cause` is joined with a single space and nothing else, so it should end in its own full
    // stop.
    return {"No microphone could be opened",
            cause + " Connect a microphone or pick an input device in the desktop's sound settings, then try again."};
}

TakeFailure TakeFailure::nothingRecorded()
{
    return {"Nothing was recorded", "The take ended before any audio reached the microphone."};
}

TakeFailure TakeFailure::couldNotStartRecording(const std::exception_ptr& error)
{
    return {"Couldn't start recording", causeFor(error)};
}

TakeFailure TakeFailure::couldNotTranscribe(const std::exception_ptr& error)
{
    return {"Couldn't transcribe this take", causeFor(error)};
}

std::optional<TakeFailure> TakeFailure::engineRefusal(const TranscriptionEngineStatus& engine, bool dictationCanStart)
{
    // This check comes before the engine's kind, so even a runnable engine is refused when
    // dictation cannot start here.
    if (!dictationCanStart)
        return TakeFailure{"No speech engine can run", kNoSpeechEngineHere};
    switch (engine.kind) {
    case TranscriptionEngineStatus::Kind::runnable: return std::nullopt;
    case TranscriptionEngineStatus::Kind::noneChosen:
        return TakeFailure{"No speech engine is chosen",
                           "Nothing was recorded. Choose a speech engine on the Models screen; it shows which ones "
                           "can run on this computer."};
    case TranscriptionEngineStatus::Kind::unavailable:
        return TakeFailure{"No speech engine can run",
                           engine.reason + " Nothing was recorded; the Models screen shows which speech engines can "
                                           "run here."};
    }
    // Reached only for a kind outside the listed enumerators, which is then treated like a
    // runnable engine.
    return std::nullopt;
}

} // namespace parlane
