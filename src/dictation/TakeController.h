#pragma once
// One take behind the recording panel, between the panel and the take's script; the panel's recording view only
// shows its state and forwards clicks. One per take: it owns the take's run (TakeRun, the script), marks the take as
// up, warms the polish engine the take's Style will use, has the run start the recorder, and serves finish, cancel
// and pause (from the panel's commands, and the finish its silence monitor asks for) by the take's state.
// After a finished take it delivers the final text and closes the panel (the run's last save has counted it into
// the day's usage); a failed take keeps the panel up with its failure until it is dismissed. Main thread only.
//
// Always held by a shared_ptr, and each of its tasks holds it: a take runs to its end even when the panel has moved
// on to the next take, so nothing here waits with a guard. Such a retired controller no longer heeds its silence
// monitor, and its end neither writes the coordinator's take flag nor closes the panel, which belong to the next
// take by then.

#include "dictation/RecordingState.h"
#include "dictation/TakeRun.h"
#include "model/Style.h"
#include "platform/async/Signal.h"
#include "platform/async/TaskHandle.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

namespace platform {
class ModelContainer;
class TaskScope;
} // namespace platform

class PolishEngineRouter;
class RecordingCoordinator;
class TextDelivery;
class UserPreferences;

// What a take works with beside its run; each must outlive the take.
struct TakeServices {
    RecordingCoordinator& coordinator;
    TextDelivery& delivery;
    PolishEngineRouter& router;
    PolishEngines polish; // warmed as the take starts, stopped by a cancel while polishing
    // Keeps the take's tasks too, when given (the application's, which quitting awaits).
    platform::TaskScope* tasks = nullptr;
};

class TakeController final : public QObject, public std::enable_shared_from_this<TakeController> {
    Q_OBJECT
public:
    // The refit token of the capture layout.
    static constexpr const char* kCaptureToken = "capture";

    using Services = TakeServices;

    // `run` must report to the same coordinator. `onDismiss` is how the take closes its panel.
    static std::shared_ptr<TakeController> make(platform::ModelContainer& container, std::unique_ptr<TakeRun> run,
                                                std::function<void()> onDismiss, Services services);
    ~TakeController() override;
    TakeController(const TakeController&) = delete;
    TakeController& operator=(const TakeController&) = delete;

    // The take task, once, when the panel first shows the take: the take is up, the polish engine warms without
    // being waited for, and the recorder starts with the first preferences row. Returns at the first wait; the
    // task keeps the controller until the start has ended.
    void begin();
    // The panel moved on to another take: stops heeding its silence monitor and drops a take task still waiting.
    void retire();

    // Finish, cancel and pause, by the take's state; a state a handler does not serve is ignored.
    void handleFinish();
    void handleCancel();
    void handleTogglePause();

    // Starts the warm-up of the engine the take's Style resolves to, when it has one; returns at once.
    void warmUpPolish();
    // Stops the recorder and has the run take the script to its saved record, then delivers and closes; runs once
    // per take, and holds the controller until it has ended. A failed take keeps the panel up and may be finished
    // again.
    QCoro::Task<void> finishTake();
    // Pastes `text` into the application in front when the take was asked for; unset switches count as on. A text
    // that is not pasted ends with the delivery's notice of where it is: on the clipboard, or only in the history.
    QCoro::Task<void> deliver(std::string text);
    // Stops the recorder, drops its recording, and closes; runs once per take, holding the controller.
    QCoro::Task<void> cancelTake();
    // Stops the polish engine that is running now with the reason `cancelled`; nothing when none runs.
    void stopPolishing();
    // Stores the Style for this and later takes (the first preferences row), then saves; a save error is ignored.
    void selectStyle(const StyleID& id);
    // The failure's "Dismiss": back to idle, then close.
    void dismissFailure();
    void close();

    // What the recording view shows.
    const RecordingState& state() const { return run_->viewModel().state(); }
    bool showsFailure() const { return state().is(RecordingState::Kind::failed); }
    const std::optional<TakeFailure>& failure() const { return state().failure(); }
    bool isPaused() const { return run_->viewModel().isPaused(); }
    const std::vector<float>& levels() const { return run_->viewModel().rmsValues(); }
    // "capture" in the capture layout, the failure's cause in the failure layout; the panel refits on each change.
    std::string refitToken() const;
    // The Style picker's list and the Style it marks as current.
    std::vector<Style> pickerStyles() const;
    StyleID currentStyleID() const;

    bool isStopping() const { return isStopping_; }
    bool isRetired() const { return retired_; }
    TakeRun& run() const { return *run_; }
    platform::ModelContainer& container() const { return container_; }

signals:
    // The state, the pause or the layout changed.
    void changed();
    void levelsChanged();
    void refitTokenChanged();

private:
    TakeController(platform::ModelContainer& container, std::unique_ptr<TakeRun> run, std::function<void()> onDismiss,
                   Services services);
    std::shared_ptr<UserPreferences> preferences() const;
    QCoro::Task<void> runTake();
    // Runs `work` as a task of its own, which holds the controller until it ends.
    void startTask(QCoro::Task<void> (TakeController::*work)());
    void stateMayHaveChanged();

    platform::ModelContainer& container_;
    std::function<void()> onDismiss_;
    RecordingCoordinator& coordinator_;
    TextDelivery& delivery_;
    PolishEngineRouter& router_;
    PolishEngines polish_;
    platform::TaskScope* tasks_;

    bool isStopping_ = false;
    bool begun_ = false;
    bool retired_ = false;
    std::string refitToken_ = kCaptureToken;
    platform::TaskHandle<void> takeTask_;
    std::vector<platform::TaskHandle<void>> warmUps_;
    // Last, so that it goes first: the script's coroutines then end at their next step, touching nothing here.
    std::unique_ptr<TakeRun> run_;
};

} // namespace parlane
