/*
 * The front application is a field that a test sets directly or through activate(), which counts
 * every call, including refused ones.
 */
#pragma once

#include "platform/workspace/Workspace.h"

#include <optional>

namespace parlane::platform {

// A scripted workspace: the front application is whatever was activated last.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> front;
    bool refusesActivation = false;
    int activations = 0;

    std::optional<RunningApplication> frontmostApplication() override { return front; }
    void activate(const RunningApplication& app) override
    {
        ++activations;
        if (!refusesActivation)
            front = app;
    }
    bool isActive(const RunningApplication& app) override
    {
        // Active only when there is a front application with the same window and the two compare
        // equal.
        return front && front->window == app.window && *front == app;
    }
};

} // namespace parlane::platform
