/*
 * Drives one take for the recording panel. It owns the TakeRun, relays the signals of its view
 * model, and runs the start, finish, cancel and pause steps as coroutines on the task scope. Each
 * coroutine holds a shared_ptr to the controller, so the controller lives until its work ends.
 * retire marks a take the panel has moved on from; it then no longer changes the coordinator's
 * recording flag and never calls onDismiss. isStopping_ lets only the first of finish or cancel
 * proceed.
 */
#include "dictation/TakeController.h"

#include "dictation/RecordingCoordinator.h"
#include "dictation/TakePolish.h"
#include "dictation/TextDelivery.h"
#include "model/DictationSession.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/async/TaskScope.h"
#include "platform/store/ModelContainer.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishEngineRouter.h"
#include "polish/PolishService.h"
#include "polish/PrewarmTarget.h"

namespace parlane {

using StateKind = RecordingState::Kind;

std::shared_ptr<TakeController> TakeController::make(platform::ModelContainer& container, std::unique_ptr<TakeRun> run,
                                                     std::function<void()> onDismiss, Services services)
{
    // Creation goes through make, so shared_from_this in begin and in the handlers finds an owning
    // shared_ptr.
    return std::shared_ptr<TakeController>(
        new TakeController(container, std::move(run), std::move(onDismiss), services));
}

TakeController::TakeController(platform::ModelContainer& container, std::unique_ptr<TakeRun> run,
                               std::function<void()> onDismiss, Services services)
    : container_(container), onDismiss_(std::move(onDismiss)), coordinator_(services.coordinator),
      delivery_(services.delivery), router_(services.router), polish_(services.polish), tasks_(services.tasks),
      run_(std::move(run))
{
    // A state change goes through stateMayHaveChanged so that the refit token is worked out again;
    // pause and level changes are passed on as they are.
    const RecordingViewModel* shown = &run_->viewModel();
    connect(shown, &RecordingViewModel::stateChanged, this, &TakeController::stateMayHaveChanged);
    connect(shown, &RecordingViewModel::isPausedChanged, this, &TakeController::changed);
    connect(shown, &RecordingViewModel::rmsValuesChanged, this, &TakeController::levelsChanged);
    // The silence monitor's stop is a finish like the chord's; a take the panel has moved on from hears none.
    connect(run_.get(), &TakeRun::silenceStop, this, [this] {
        if (!retired_)
            handleFinish();
    });
}

TakeController::~TakeController()
{
    takeTask_.cancel();
}

void TakeController::begin()
{
    // A second call, or a call after retire, starts no second recorder.
    if (begun_ || retired_)
        return;
    begun_ = true;
    // Keeps the controller, as every task of the take does, until the recorder has started or failed to.
    takeTask_ = platform::startIn(tasks_, [self = shared_from_this()](std::stop_token) { return self->runTake(); });
}

QCoro::Task<void> TakeController::runTake()
{
    // The flag is raised before the warm-up and the start, so other commands treat the take as up
    // while the recorder is still starting.
    coordinator_.setIsRecording(true);
    warmUpPolish();
    co_await run_->start(preferences());
}

void TakeController::retire()
{
    retired_ = true;
    // Only the start task is cancelled. A finish or cancel already started runs on, but it skips
    // the recording flag and the dismissal.
    takeTask_.cancel();
}

void TakeController::handleFinish()
{
    // Only a recording take can finish; in any other state a chord or a silence stop is ignored.
    if (state().is(StateKind::recording))
        startTask(&TakeController::finishTake);
}

void TakeController::handleCancel()
{
    switch (state().kind()) {
    case StateKind::recording:
    case StateKind::requestingPermission:
        startTask(&TakeController::cancelTake);
        break;
    // While processing, Esc stops whichever step is running: the polish engine when the phase is
    // polishing, otherwise the run's own processing.
    case StateKind::processing:
        if (coordinator_.phase() == CapturePhase::polishing)
            stopPolishing();
        else
            run_->cancelProcessing();
        break;
    default:
        break;
    }
}

void TakeController::handleTogglePause()
{
    if (!state().is(StateKind::recording))
        return;
    auto toggle = [self = shared_from_this()](std::stop_token) { return self->run_->togglePause(); };
    platform::startIn(tasks_, std::move(toggle));
}

void TakeController::startTask(QCoro::Task<void> (TakeController::*work)())
{
    // work is a member pointer, so one wrapper serves both finishTake and cancelTake, each bound
    // to the shared self.
    auto run = [self = shared_from_this(), work](std::stop_token stop) -> QCoro::Task<void> {
        // Quitting stops the application's tasks: a take still transcribing or polishing then ends as Esc ends
        // it (the transcript is kept), so that the quit need not wait for the engines.
        const std::stop_callback quitting(stop, [self] { self->handleCancel(); });
        co_await ((*self).*work)();
    };
    platform::startIn(tasks_, std::move(run));
}

std::shared_ptr<UserPreferences> TakeController::preferences() const
{
    return fetchPreferences(container_.mainContext());
}

void TakeController::warmUpPolish()
{
    const auto row = preferences();
    if (!row)
        return;
    auto& context = container_.mainContext();
    // With skipPolish set the verbatim Style is warmed; otherwise the current Style, or the
    // default one when none is set.
    const StyleID id = coordinator_.skipPolish() ? Style::verbatim().id
                                                 : row->currentStyleID().value_or(row->defaultStyleID());
    const Style style = StyleRoster::resolve(id, context);
    const ResolvedPolishEngine engine = resolvePolishEngine(style, row.get(), polish_);
    const PrewarmTarget target = prewarmTarget(!style.promptProfile.has_value(), coordinator_.skipPolish(), engine);
    // The loads run on the engines' own workers; nobody waits for them, and each service's tasks co-own its state.
    if (target.isOnDevice()) {
        if (auto* service = polish_.onDevice) {
            auto warm = [service, style](std::stop_token) { return service->prewarm(style); };
            warmUps_.push_back(platform::startIn(tasks_, std::move(warm)));
        }
    } else if (const auto* modelID = target.localModelID()) {
        if (auto* service = polish_.local) {
            auto warm = [service, id = *modelID](std::stop_token) { return service->prewarm(id); };
            warmUps_.push_back(platform::startIn(tasks_, std::move(warm)));
        }
    }
}

QCoro::Task<void> TakeController::finishTake()
{
    // A second finish, or a finish after cancel, returns at once.
    if (isStopping_)
        co_return;
    isStopping_ = true;
    const auto self = shared_from_this();
    co_await run_->stop(container_.mainContext(), preferences());
    // A take showing a failure stays open for the user to dismiss; clearing isStopping_ keeps a
    // later finish or cancel from being blocked.
    if (showsFailure()) {
        isStopping_ = false;
        co_return;
    }
    if (!retired_)
        coordinator_.setIsRecording(false);
    const auto& session = run_->createdSession();
    // Text is delivered only when the run reached done and created a session; otherwise the panel
    // just closes.
    if (state().is(StateKind::done) && session) {
        auto delivering = deliver(session->editedText());
        co_await std::move(delivering);
    }
    close();
}

QCoro::Task<void> TakeController::deliver(std::string text)
{
    const auto row = preferences();
    // Without a preferences record both paste and keep-on-clipboard default to true; the target is
    // the coordinator's previousCallerApp.
    const bool autoPaste = row ? row->autoPasteOrDefault() : true;
    const bool keepOnClipboard = row ? row->alwaysCopyToClipboardOrDefault() : true;
    auto delivering = delivery_.deliver(std::move(text), coordinator_.previousCallerApp(), autoPaste, keepOnClipboard);
    co_await std::move(delivering);
}

QCoro::Task<void> TakeController::cancelTake()
{
    if (isStopping_)
        co_return;
    isStopping_ = true;
    const auto self = shared_from_this();
    co_await run_->cancel();
    if (!retired_)
        coordinator_.setIsRecording(false);
    close();
}

void TakeController::stopPolishing()
{
    const auto live = router_.liveEngine();
    if (!live)
        return;
    // Only the engine the router reports as live is cancelled; with none live, nothing happens.
    if (*live == PolishEngineRouter::Engine::apple) {
        if (polish_.onDevice)
            polish_.onDevice->cancel(PolishStopReason::cancelled);
    } else if (polish_.local) {
        polish_.local->cancel(PolishStopReason::cancelled);
    }
}

void TakeController::selectStyle(const StyleID& id)
{
    auto& context = container_.mainContext();
    // A missing preferences record skips the choice, but the save and the changed signal still
    // run.
    if (const auto row = preferences())
        row->setCurrentStyle(id.rawValue);
    try {
        context.save();
    } catch (const std::exception&) {
        // The choice stays in the context for the next save.
    }
    emit changed();
}

void TakeController::dismissFailure()
{
    // A take the panel has moved on from has no view to click; its reset would clear the new take's flags.
    if (retired_)
        return;
    run_->reset();
    close();
}

void TakeController::close()
{
    if (retired_)
        return;
    if (onDismiss_) {
        // The callback is copied before the call, so it stays valid even if the call replaces or
        // clears onDismiss_.
        const auto dismiss = onDismiss_;
        dismiss();
    }
}

std::string TakeController::refitToken() const
{
    return refitToken_;
}

std::vector<Style> TakeController::pickerStyles() const
{
    return StyleRoster::styles(container_.mainContext());
}

StyleID TakeController::currentStyleID() const
{
    const auto row = preferences();
    if (!row)
        return Style::defaultStyle().id;
    return row->currentStyleID().value_or(row->defaultStyleID());
}

void TakeController::stateMayHaveChanged()
{
    const auto& failed = failure();
    // The token is the failure cause while a failure shows, and the fixed capture token otherwise.
    // refitTokenChanged fires only when the token differs from the last one, so state changes
    // within the same view do not refit the panel.
    std::string token = showsFailure() && failed ? failed->cause : std::string(kCaptureToken);
    const bool moved = token != refitToken_;
    refitToken_ = std::move(token);
    emit changed();
    if (moved)
        emit refitTokenChanged();
}

} // namespace parlane
