#pragma once
// Runs the main loop until a condition holds: real loopback transfers and worker threads take a moment, and a
// broken test fails after the real-work guard instead of hanging.

#include "support/RealWorkGuard.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace parlane::testing {

inline bool spinUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + kRealWorkGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace parlane::testing
