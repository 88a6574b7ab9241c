#include "dictation/TranscriptionSpeechModels.h"

namespace parlane {

QCoro::Task<bool> TranscriptionSpeechModels::modelsExist(murmurik::AsrModelVersion version)
{
    return service_.modelsExist(version);
}

QCoro::Task<void> TranscriptionSpeechModels::loadModels(murmurik::AsrModelVersion version, std::stop_token token)
{
    return service_.loadModels(version, std::move(token));
}

} // namespace parlane
