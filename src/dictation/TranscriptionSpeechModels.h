#pragma once
// The models state's view of the transcription service: its presence test and its download of a version's
// model set. The download's token reaches the hub transfer, so a cancelled download stops fetching at once.

#include "catalog/SpeechModelService.h"
#include "dictation/TranscriptionService.h"

namespace parlane {

class TranscriptionSpeechModels final : public SpeechModelService {
public:
    // Keeps `service`, which must outlive it.
    explicit TranscriptionSpeechModels(TranscriptionService& service) : service_(service) {}

    QCoro::Task<bool> modelsExist(murmurik::AsrModelVersion version) override;
    QCoro::Task<void> loadModels(murmurik::AsrModelVersion version, std::stop_token token) override;

private:
    TranscriptionService& service_;
};

} // namespace parlane
