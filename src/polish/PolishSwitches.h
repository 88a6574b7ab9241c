#pragma once
// The polish engine's three switches, read afresh on every call: the in-process override (only tests set it),
// then the "PARLANE_POLISH_…" environment variable, then the standard user defaults, then the built-in default.

#include "platform/defaults/FeatureSwitch.h"

namespace parlane {

// Whether the local engine reuses the prompt prefix's state: "PARLANE_POLISH_PREFIX_CACHE" exactly "1" or "0",
// else the defaults Boolean "polishPrefixCache", else on.
bool isPrefixCacheEnabled();
// Whether local models load on the speculative engine: "PARLANE_POLISH_SPECULATIVE" exactly "1" or "0", else the
// defaults Boolean "polishSpeculativeDecoding", else on.
bool isSpeculativeDecodingEnabled();
// Whether each polish run logs its timing line: "PARLANE_POLISH_TIMING" can only turn it on ("1"), else the
// defaults value "polishTiming" read as a Boolean (absent: off).
bool isTimingLogEnabled();

// The switches themselves, for their override slots.
platform::FeatureSwitch& prefixCacheSwitch();
platform::FeatureSwitch& speculativeDecodingSwitch();
platform::FeatureSwitch& timingLogSwitch();

} // namespace parlane
