#pragma once
// The polish engine's three switches over the application's defaults, read afresh on every call: the
// "PARLANE_POLISH_…" environment variable, then the defaults, then the built-in default.

#include "platform/defaults/UserDefaults.h"

namespace parlane {

class PolishSwitches {
public:
    // Keeps `defaults`, which outlive it.
    explicit PolishSwitches(const platform::UserDefaults& defaults) : defaults_(defaults) {}

    // Whether the local engine reuses the prompt prefix's state: "PARLANE_POLISH_PREFIX_CACHE" exactly "1" or "0",
    // else the defaults Boolean "polishPrefixCache", else on.
    bool isPrefixCacheEnabled() const;
    // Whether local models load on the speculative engine: "PARLANE_POLISH_SPECULATIVE" exactly "1" or "0", else
    // the defaults Boolean "polishSpeculativeDecoding", else on.
    bool isSpeculativeDecodingEnabled() const;
    // Whether each polish run logs its timing line: "PARLANE_POLISH_TIMING" can only turn it on ("1"), else the
    // defaults value "polishTiming" read as a Boolean (absent: off).
    bool isTimingLogEnabled() const;

private:
    const platform::UserDefaults& defaults_;
};

} // namespace parlane
