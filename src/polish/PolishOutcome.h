#pragma once

// The outcome type lives with the take record that stores it; the polish side adds its detail text.
#include "model/PolishOutcome.h"

#include <string_view>

namespace parlane {

// The detail recorded when the local engine has no model to run.
inline constexpr std::string_view noPolishModelDetail =
    "Pick a polish model on the Models screen to polish your dictations.";

} // namespace parlane
