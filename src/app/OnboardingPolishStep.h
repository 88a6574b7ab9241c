#pragma once
// The polish engine onboarding settles on, from the polish engines' states and what the preferences already say.

#include "app/OnboardingFlow.h"
#include "catalog/HardwareInfo.h"

#include <optional>
#include <string>
#include <vector>

namespace parlane {

namespace OnboardingPolishStep {

// One polish engine, as onboarding sees it.
using Option = OnboardingFlow::EngineOption;

// None while polishing is off; else the selected engine when usable, the first usable built-in one, the
// preferred one when usable, the first usable one, or none.
std::optional<std::string> choice(const std::vector<Option>& options, bool polishEnabled,
                                  const std::optional<std::string>& selectedID,
                                  const std::optional<std::string>& preferredID);

// The local model the machine's memory suits best.
std::string preferredModelID(RAMTier tier);

// The choice as a PolishChoice: polishing off and the selected id come from the preferences (none: on, no
// selection).
PolishChoice polishChoice(const std::vector<Option>& options, const UserPreferences* preferences, RAMTier tier);

} // namespace OnboardingPolishStep

} // namespace parlane
