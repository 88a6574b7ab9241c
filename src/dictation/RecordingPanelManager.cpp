#include "dictation/RecordingPanelManager.h"

#include "dictation/RecordingCoordinator.h"
#include "dictation/TakeRun.h"

namespace parlane {

RecordingPanelManager::RecordingPanelManager(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
}

RecordingPanelManager::~RecordingPanelManager()
{
    lifetime_.end();
    if (current_)
        current_->retire();
}

void RecordingPanelManager::show(platform::ModelContainer& container,
                                 std::optional<platform::RunningApplication> callerApp)
{
    if (coordinator().isRecording()) {
        services_.panel.orderFront();
        return;
    }
    coordinator().setPreviousCallerApp(std::move(callerApp));
    services_.panel.ensurePanel();

    // A take the panel has moved on from closes nothing (its controller sees to that), nor one that outlives the
    // manager.
    auto take = TakeController::make(
        container, services_.makeRun(),
        [this, guard = lifetime_.guard()] {
            if (guard)
                hide();
        },
        services_.take);

    if (current_)
        current_->retire();
    disconnect(refit_);
    current_ = take;
    refit_ = connect(take.get(), &TakeController::refitTokenChanged, this, [this, source = take.get()] {
        // The hint points at the capture layout's Style picker: it goes with that layout, before the panel grows
        // over where it stood.
        if (source->refitToken() != TakeController::kCaptureToken)
            services_.coachMark.cancelDismissalAndOrderOut();
        services_.panel.refit();
    });
    services_.panel.setContent(take);
    emit takeChanged();
    services_.panel.place();
    services_.panel.orderFront();
    take->begin();
    // A take refused at once (no engine can hear it) shows only its failure: the Style hint would cover the cause,
    // and it stays for the first take that records.
    if (!take->showsFailure())
        services_.coachMark.show(services_.panel.frame().value_or(QRect()), container);
}

void RecordingPanelManager::frontPanel()
{
    services_.panel.orderFront();
}

void RecordingPanelManager::finishTake()
{
    if (current_)
        current_->handleFinish();
}

void RecordingPanelManager::cancelTake()
{
    if (current_)
        current_->handleCancel();
}

void RecordingPanelManager::togglePauseTake()
{
    if (current_)
        current_->handleTogglePause();
}

void RecordingPanelManager::hide()
{
    services_.coachMark.cancelDismissalAndOrderOut();
    services_.panel.orderOut();
    coordinator().setIsRecording(false);
    coordinator().setSkipPolish(false);
}

} // namespace parlane
