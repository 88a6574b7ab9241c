/*
 * Checks how take failures turn into the text a person sees: the cause chosen for each kind of
 * thrown error, the microphone-timeout wording for any double of seconds, equality of recording
 * states that carry a failure, and the transcription deadline derived from a take's length. Each
 * test runs a table of cases through a static helper and tags every expectation with its case, so
 * a mismatch names its row.
 */
#include "dictation/RecorderError.h"
#include "dictation/RecordingState.h"
#include "dictation/TakeFailure.h"
#include "dictation/TakeRun.h"
#include "dictation/TranscriptionError.h"
#include "platform/base/DomainError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace parlane;

namespace {

// Used by both speech-domain codes 4 and 5 below, which map to this one text. Code 1 of the same
// domain and code 4 of another domain pass their own message through instead.
const std::string kLanguageMissing = "Apple Speech doesn't have this language on this computer yet. Check your internet "
                                     "connection and try again, or pick a local model on the Models screen.";

} // namespace

TEST(TakeFailure, CauseForEveryKindOfError)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string cause;
    };
    // The table covers typed errors first, then domain errors where the domain and code decide,
    // then a plain runtime_error whose what() text is used as it stands. An int thrown outside
    // std::exception falls to the fixed unknown-error text.
    const std::vector<Case> cases = {
        {"timed out", std::make_exception_ptr(TranscriptionError::timedOut(150)),
         "The speech engine didn't answer in 150 seconds. Try again; if it keeps happening, pick another model on "
         "the Models screen."},
        {"speech model missing", std::make_exception_ptr(TranscriptionError::appleSpeechModelMissing("fr-CA")),
         "Apple Speech needs to download French (Canada) once, and couldn't. Check your internet connection and try "
         "again, or pick a local model on the Models screen."},
        {"model not installed", std::make_exception_ptr(TranscriptionError::modelNotInstalled("parakeet-v3")),
         "The speech model “parakeet-v3” isn't installed. Install it on the Models screen."},
        {"recorder", std::make_exception_ptr(RecorderError()),
         "This computer's audio input can't be recorded. Pick a different input device in the desktop's sound "
         "settings."},
        {"speech code 4", std::make_exception_ptr(platform::DomainError("SFSpeechErrorDomain", 4, "no assets")),
         kLanguageMissing},
        {"speech code 5", std::make_exception_ptr(platform::DomainError("SFSpeechErrorDomain", 5, "no assets")),
         kLanguageMissing},
        {"speech code 1", std::make_exception_ptr(platform::DomainError("SFSpeechErrorDomain", 1, "Engine broke.")),
         "Engine broke."},
        {"other domain code 4", std::make_exception_ptr(platform::DomainError("NSCocoaErrorDomain", 4, "Gone.")),
         "Gone."},
        {"converter", std::make_exception_ptr(std::runtime_error("The file is not in a format the converter reads.")),
         "The file is not in a format the converter reads."},
        {"no std::exception", std::make_exception_ptr(42), "unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeFailure::causeFor(c.error), c.cause) << c.name;
}

TEST(TakeFailure, MicTimeoutNamesWholeSecondsForEveryDouble)
{
    EXPECT_EQ(TakeFailure::micTimeout(10.0),
              (TakeFailure{"The microphone stopped responding",
                           "It didn't answer in 10 seconds. Check the input device in the desktop's sound settings, "
                           "then try again."}));
    const double inf = std::numeric_limits<double>::infinity();
    // Rounding is half away from zero: 2.5 gives 3, -2.5 gives -3 and 2.49 gives 2. NaN shows 0,
    // and both infinities and 1e300 saturate to the largest and smallest 64-bit signed values
    // instead of overflowing.
    const struct {
        double seconds;
        std::string shown;
    } cases[] = {
        {2.5, "3"},
        {3.5, "4"},
        {2.49, "2"},
        {-2.5, "-3"},
        {0.0, "0"},
        {std::nan(""), "0"},
        {inf, "9223372036854775807"},
        {-inf, "-9223372036854775808"},
        {1e300, "9223372036854775807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TakeFailure::micTimeout(c.seconds).cause,
                  "It didn't answer in " + c.shown +
                      " seconds. Check the input device in the desktop's sound settings, then try again.")
            << c.seconds;
    }
    // The same saturation reaches the transcription timeout message, so an infinite deadline
    // prints the clamped count.
    EXPECT_NE(std::string(TranscriptionError::timedOut(inf).what()).find("9223372036854775807 seconds"),
              std::string::npos);
}

TEST(TakeFailure, StatesCompareByKindAndFailure)
{
    // Equality compares both the state kind and the failure, so two microphone-off failures differ
    // when their causes differ. The title comes from the failure kind, not from the cause passed
    // in.
    const auto off = RecordingState::failed(TakeFailure::microphoneOff("No audio input device is available."));
    EXPECT_EQ(off, RecordingState::failed(TakeFailure::microphoneOff("No audio input device is available.")));
    EXPECT_NE(off, RecordingState::failed(TakeFailure::microphoneOff("The audio input could not be opened: busy")));
    EXPECT_NE(off, RecordingState::failed(TakeFailure::nothingRecorded()));
    EXPECT_NE(RecordingState::idle(), RecordingState::done());
    EXPECT_FALSE(RecordingState::idle().failure());
    EXPECT_EQ(off.failure()->title, "No microphone could be opened");
}

TEST(TakeFailure, TranscriptionDeadlineGrowsWithLongTakesUpToFiveMinutes)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Worked numbers from the table: up to 30 s the deadline is 150, and beyond that it grows by 2
    // s per second. So 45 gives 150 + 30 = 180, 60 gives 210, and 105 reaches the 300 cap that
    // longer takes keep. Negative input, NaN and minus infinity give the 150 floor, while plus
    // infinity gives the cap.
    const struct {
        double seconds;
        double deadline;
    } cases[] = {{10, 150},  {20, 150},  {29.9, 150}, {30, 150},           {45, 180},  {50, 190},  {60, 210},
                 {105, 300}, {200, 300}, {-5, 150},   {std::nan(""), 150}, {inf, 300}, {-inf, 150}};
    for (const auto& c : cases)
        EXPECT_EQ(TakeRun::defaultTranscriptionDeadline(c.seconds), c.deadline) << c.seconds;
}
