#pragma once

#include "platform/workspace/WindowInspector.h"

namespace parlane::platform {

// Finds what the test says is inside every window, and counts the looks.
class FakeWindowInspector final : public WindowInspector {
public:
    // By default a window with nothing inside that pastes otherwise than with Ctrl+V.
    WindowInside inside{.pseudoTerminals = PseudoTerminals::none};
    int looks = 0;

    QCoro::Task<WindowInside> inspect(RunningApplication, ProgramRow) override
    {
        ++looks;
        co_return inside;
    }
};

} // namespace parlane::platform
