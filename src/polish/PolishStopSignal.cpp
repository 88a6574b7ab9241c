/*
 * A mutex guards the stored reason, so record and reason may run concurrently on different
 * threads.
 */
#include "polish/PolishStopSignal.h"

namespace parlane {

void PolishStopSignal::record(PolishStopReason reason)
{
    std::lock_guard guard(lock_);
    if (!stored_)
        stored_ = reason;
}

std::optional<PolishStopReason> PolishStopSignal::reason() const
{
    std::lock_guard guard(lock_);
    return stored_;
}

} // namespace parlane
