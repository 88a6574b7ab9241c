#pragma once
// What the models state needs of the transcription service for speech models.

#include "speech/recognizer/AsrModelVersion.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <stop_token>
#include <string_view>

namespace parlane {

class SpeechModelService {
public:
    virtual ~SpeechModelService() = default;

    // Whether the version's default folder holds a complete model set, tested in order with the service's
    // own loads and downloads.
    virtual QCoro::Task<bool> modelsExist(murmurik::AsrModelVersion version) = 0;
    // Fetches the version's missing files into its default folder.
    virtual QCoro::Task<void> loadModels(murmurik::AsrModelVersion version, std::stop_token token) = 0;
    // Bytes the transfers under way have received and not yet put in their place.
    virtual std::int64_t bytesInFlight() const = 0;

    // "v2" anywhere in the id (case-sensitive) is version 2; every other id version 3.
    static murmurik::AsrModelVersion versionOf(std::string_view modelID);
};

} // namespace parlane
