#pragma once
// The models state's view of the transcription service: its presence test and its download of a version's
// model set. The download's token reaches the hub transfer, so a cancelled download stops fetching at once.

#include "catalog/SpeechModelService.h"
#include "dictation/TranscriptionService.h"
#include "platform/http/HttpSession.h"

namespace parlane {

class TranscriptionSpeechModels final : public SpeechModelService {
public:
    // Keeps `service` and `hub`, the session the service's downloads go through; both must outlive it.
    TranscriptionSpeechModels(TranscriptionService& service, const platform::HttpSession& hub)
        : service_(service), hub_(hub)
    {
    }

    QCoro::Task<bool> modelsExist(murmurik::AsrModelVersion version) override;
    QCoro::Task<void> loadModels(murmurik::AsrModelVersion version, std::stop_token token) override;
    std::int64_t bytesInFlight() const override;

private:
    TranscriptionService& service_;
    const platform::HttpSession& hub_;
};

} // namespace parlane
