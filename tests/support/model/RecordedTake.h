#pragma once
// A finished take counted into the usage ledger and saved on its own, as a test needs it: the take road counts it
// into the transaction that saves the take.
#include "model/UsageLedger.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace parlane::testing {

inline void recordTake(platform::ModelContext& context, std::string_view finalText, std::optional<double> duration,
                       platform::TimePoint now = std::chrono::system_clock::now())
{
    UsageLedger::countTake(context, finalText, duration, now);
    UsageLedger::save(context);
}

} // namespace parlane::testing
