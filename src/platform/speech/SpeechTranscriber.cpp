#include "platform/speech/SpeechTranscriber.h"

#include "platform/base/Replaceable.h"

namespace parlane::platform {
namespace {

class NoSystemTranscriber final : public SpeechTranscriber {
public:
    bool isAvailable() const override { return false; }
};

Replaceable<SpeechTranscriber>& shared()
{
    static Replaceable<SpeechTranscriber> instance([] { return std::make_shared<NoSystemTranscriber>(); });
    return instance;
}

} // namespace

std::shared_ptr<SpeechAnalyzer> SpeechTranscriber::makeAnalyzer(const std::string&, LocaleTranscriber&)
{
    throw SpeechError("SFSpeechErrorDomain", 1, "This system has no speech transcriber.");
}

std::shared_ptr<SpeechTranscriber> SpeechTranscriber::system()
{
    return shared().get();
}

void SpeechTranscriber::setSystemForTesting(std::shared_ptr<SpeechTranscriber> transcriber)
{
    shared().replace(std::move(transcriber));
}

} // namespace parlane::platform
