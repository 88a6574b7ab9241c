#include "app/TakeStarter.h"

#include "dictation/RecordingCoordinator.h"

namespace parlane {

void startTake(RecordingCoordinator& coordinator, bool transcriptOnly, platform::ModelContainer& container,
               platform::Workspace& workspace, const RecordingPanelHooks& panel)
{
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
