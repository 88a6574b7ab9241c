#pragma once
// The recording panel as the take's commands drive it. The application's is the recording panel manager; tests
// use a double that records the calls. Main thread only.

#include "platform/workspace/RunningApplication.h"

#include <optional>

namespace parlane {

namespace platform {
class ModelContainer;
} // namespace platform

class TakePanel {
public:
    virtual ~TakePanel() = default;

    // Puts a new take into the panel, with `callerApp` as the target of its delivery, and starts it.
    virtual void show(platform::ModelContainer& container, std::optional<platform::RunningApplication> callerApp) = 0;
    // Brings the panel to the front without activating the application.
    virtual void frontPanel() = 0;
    // Finish, cancel, pause or resume the take the panel holds, as its state allows; nothing before the first take.
    virtual void finishTake() = 0;
    virtual void cancelTake() = 0;
    virtual void togglePauseTake() = 0;
};

} // namespace parlane
