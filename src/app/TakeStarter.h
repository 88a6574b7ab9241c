#pragma once
// Starting a take from a button or a menu: the coordinator decides; a new take opens the recording panel over
// the application in front, a take already up only has its panel brought to the front. Main thread.

#include "platform/workspace/Workspace.h"

#include <functional>
#include <optional>

namespace parlane {

namespace platform {
class ModelContainer;
} // namespace platform

class RecordingCoordinator;
class RecordingPanelManager;

struct RecordingPanelHooks {
    // Opens the recording panel for a new take (RecordingPanelManager::show).
    std::function<void(platform::ModelContainer&, std::optional<platform::RunningApplication>)> showPanel;
    // Brings the open panel to the front without activating the application.
    std::function<void()> frontPanel;
};

// The hooks bound to that manager's show and frontPanel; the manager outlives them.
RecordingPanelHooks recordingPanelHooks(RecordingPanelManager& panels);

void startTake(RecordingCoordinator& coordinator, bool transcriptOnly, platform::ModelContainer& container,
               platform::Workspace& workspace, const RecordingPanelHooks& panel);

} // namespace parlane
