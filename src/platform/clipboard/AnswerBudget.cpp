/*
 * Refills lazily: each admits call adds the time since the last refill at 64 MiB a second, so an
 * allowance that is empty is full again after 62.5 ms.
 */
#include "platform/clipboard/AnswerBudget.h"

#include <algorithm>

namespace parlane::platform {

AnswerBudget::AnswerBudget(Instant start) : refilled_(start)
{
}

bool AnswerBudget::admits(Instant now)
{
    if (now > refilled_) {
        const double seconds = std::chrono::duration<double>(now - refilled_).count();
        allowance_ = std::min(kCeilingBytes, allowance_ + seconds * kBytesPerSecond);
        refilled_ = now;
    }
    return allowance_ > 0;
}

void AnswerBudget::charge(std::size_t bytes)
{
    allowance_ -= double(std::max(bytes, kFloorBytes));
}

} // namespace parlane::platform
