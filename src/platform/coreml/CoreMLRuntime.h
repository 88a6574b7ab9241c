#pragma once
// Whether this platform runs Apple's compiled Core ML models. Linux has no such runtime: the loader builds only
// the models this process registers (the speech package's own tests), never a downloaded model set. Tests that
// exercise what a runnable platform does pretend it has one for their scope.

#include <optional>

namespace parlane::platform {

class CoreMLRuntime {
public:
    static bool isAvailable();

    // Overrides the answer; none restores the platform's.
    static void setAvailableForTesting(std::optional<bool> available);

    class ScopedAvailability {
    public:
        explicit ScopedAvailability(bool available) { setAvailableForTesting(available); }
        ~ScopedAvailability() { setAvailableForTesting(std::nullopt); }
        ScopedAvailability(const ScopedAvailability&) = delete;
        ScopedAvailability& operator=(const ScopedAvailability&) = delete;
    };
};

} // namespace parlane::platform
