#include "platform/coreml/CoreMLRuntime.h"

#include <atomic>

namespace parlane::platform {
namespace {

// -1: the platform's answer; 0 or 1: a test's.
std::atomic<int> overridden{-1};

} // namespace

bool CoreMLRuntime::isAvailable()
{
    // This platform's own answer is no.
    return overridden.load() == 1;
}

void CoreMLRuntime::setAvailableForTesting(std::optional<bool> available)
{
    overridden.store(available ? int(*available) : -1);
}

} // namespace parlane::platform
