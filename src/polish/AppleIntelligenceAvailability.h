#pragma once

#include <optional>
#include <string>

namespace parlane {

namespace platform {
class SystemLanguageModel;
} // namespace platform

// Nothing when the on-device model can be used now, else the sentence that tells the user why not. Reads the
// model's availability afresh at every call; never fails.
std::optional<std::string> appleIntelligenceUnavailableMessage(const platform::SystemLanguageModel& model);

} // namespace parlane
