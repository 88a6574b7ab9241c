/*
 * Picks the speech model version for a model id by a plain substring search.
 */
#include "catalog/SpeechModelService.h"

namespace parlane {

murmurik::AsrModelVersion SpeechModelService::versionOf(std::string_view modelID)
{
    return modelID.find("v2") != std::string_view::npos ? murmurik::AsrModelVersion::v2 : murmurik::AsrModelVersion::v3;
}

} // namespace parlane
