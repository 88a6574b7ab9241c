#include "catalog/SpeechModelService.h"

#include <atomic>

namespace parlane {
namespace {
std::atomic<SpeechModelService*> installed{nullptr};
}

SpeechModelService* SpeechModelService::shared()
{
    return installed.load();
}

void SpeechModelService::setShared(SpeechModelService* service)
{
    installed.store(service);
}

murmurik::AsrModelVersion SpeechModelService::versionOf(std::string_view modelID)
{
    return modelID.find("v2") != std::string_view::npos ? murmurik::AsrModelVersion::v2 : murmurik::AsrModelVersion::v3;
}

} // namespace parlane
