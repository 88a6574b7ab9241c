#include "polish/PolishSwitches.h"

#include "platform/defaults/FeatureSwitch.h"

namespace parlane {

namespace {

const platform::FeatureSwitch prefixCache({"polishPrefixCache", "PARLANE_POLISH_PREFIX_CACHE", true, {"1"}, {"0"}});
const platform::FeatureSwitch speculativeDecoding(
    {"polishSpeculativeDecoding", "PARLANE_POLISH_SPECULATIVE", true, {"1"}, {"0"}});
// The environment can only turn the log on; the defaults value is read the way a Boolean lookup reads it.
const platform::FeatureSwitch timingLog({"polishTiming", "PARLANE_POLISH_TIMING", false, {"1"}, {}, false});

} // namespace

bool PolishSwitches::isPrefixCacheEnabled() const
{
    return prefixCache.isOn(defaults_);
}

bool PolishSwitches::isSpeculativeDecodingEnabled() const
{
    return speculativeDecoding.isOn(defaults_);
}

bool PolishSwitches::isTimingLogEnabled() const
{
    return timingLog.isOn(defaults_);
}

} // namespace parlane
