#pragma once
// Whether this platform runs Apple's compiled Core ML models. Linux has no such runtime: the loader builds only
// the models this process registers (the speech package's own tests), never a downloaded model set. main makes
// this platform's runtime; a test of what a platform with one does makes a runtime that says so.

namespace parlane::platform {

class CoreMLRuntime {
public:
    // This platform's runtime.
    CoreMLRuntime() = default;
    // A runtime that answers `available`: a test's stand-in for another platform.
    explicit CoreMLRuntime(bool available) : available_(available) {}

    bool isAvailable() const { return available_; }

private:
    // This platform's own answer is no.
    bool available_ = false;
};

} // namespace parlane::platform
