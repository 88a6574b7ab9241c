/*
 * Gives Linux a system transcriber that reports itself unavailable, and a default makeAnalyzer
 * that always throws.
 */
#include "platform/speech/SpeechTranscriber.h"

namespace parlane::platform {
namespace {

class NoSystemTranscriber final : public SpeechTranscriber {
public:
    bool isAvailable() const override { return false; }
};

} // namespace

std::shared_ptr<SpeechAnalyzer> SpeechTranscriber::makeAnalyzer(const std::string&, LocaleTranscriber&)
{
    // Code 1 is neither 4 nor 5, so it never reads as a missing language.
    throw SpeechError("SFSpeechErrorDomain", 1, "This system has no speech transcriber.");
}

std::shared_ptr<SpeechTranscriber> SpeechTranscriber::makeSystem()
{
    return std::make_shared<NoSystemTranscriber>();
}

} // namespace parlane::platform
