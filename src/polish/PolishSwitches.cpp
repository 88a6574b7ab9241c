#include "polish/PolishSwitches.h"

namespace parlane {

platform::FeatureSwitch& prefixCacheSwitch()
{
    static platform::FeatureSwitch feature({"polishPrefixCache", "PARLANE_POLISH_PREFIX_CACHE", true, {"1"}, {"0"}});
    return feature;
}

platform::FeatureSwitch& speculativeDecodingSwitch()
{
    static platform::FeatureSwitch feature(
        {"polishSpeculativeDecoding", "PARLANE_POLISH_SPECULATIVE", true, {"1"}, {"0"}});
    return feature;
}

platform::FeatureSwitch& timingLogSwitch()
{
    // The environment can only turn the log on; the defaults value is read the way a Boolean lookup reads it.
    static platform::FeatureSwitch feature({"polishTiming", "PARLANE_POLISH_TIMING", false, {"1"}, {}, false});
    return feature;
}

bool isPrefixCacheEnabled()
{
    return prefixCacheSwitch().isOn();
}

bool isSpeculativeDecodingEnabled()
{
    return speculativeDecodingSwitch().isOn();
}

bool isTimingLogEnabled()
{
    return timingLogSwitch().isOn();
}

} // namespace parlane
