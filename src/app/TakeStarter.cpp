/*
 * Turns a take request into panel work: a new take shows the recording panel for the frontmost
 * application, and a take already up only fronts its panel. The hooks capture the panel manager by
 * reference, so it must outlive them.
 */
#include "app/TakeStarter.h"

#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingPanelManager.h"

namespace parlane {

RecordingPanelHooks recordingPanelHooks(RecordingPanelManager& panels)
{
    return {[&panels](platform::ModelContainer& container, std::optional<platform::RunningApplication> app) {
                panels.show(container, std::move(app));
            },
            [&panels] { panels.frontPanel(); }};
}

void startTake(RecordingCoordinator& coordinator, bool transcriptOnly, platform::ModelContainer& container,
               platform::Workspace& workspace, const RecordingPanelHooks& panel)
{
    // Each hook may be empty and is then skipped.
    switch (coordinator.requestTake(transcriptOnly)) {
    case TakeRequest::newTake:
        if (panel.showPanel)
            panel.showPanel(container, workspace.frontmostApplication());
        return;
    case TakeRequest::alreadyUp:
        if (panel.frontPanel)
            panel.frontPanel();
        return;
    }
}

} // namespace parlane
