#pragma once
// Shows and hides the recording panel for each take. The panel is made on the first take and reused; every take
// that starts puts a new take controller, with a new take run, into it. While a take is up a new show only
// brings the panel to the front. Every new take also asks for the Style coach mark. Main thread only.

#include "dictation/RecordingPanelHost.h"
#include "dictation/StyleCoachMarkHost.h"
#include "dictation/TakeController.h"
#include "dictation/TakePanel.h"
#include "platform/async/Lifetime.h"
#include "platform/workspace/RunningApplication.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace parlane {

namespace platform {
class ModelContainer;
} // namespace platform

class RecordingCoordinator;
class TakeRun;

class RecordingPanelManager final : public QObject, public TakePanel {
    Q_OBJECT
public:
    struct Services {
        RecordingPanelHost& panel;
        StyleCoachMarkHost& coachMark;
        // Each take's run, reporting to `take.coordinator`.
        std::function<std::unique_ptr<TakeRun>()> makeRun;
        // The coordinator, delivery, router and polish services every take uses.
        TakeController::Services take;
    };

    explicit RecordingPanelManager(Services services, QObject* parent = nullptr);
    // Retires the current take; the hosts are the owner's to release.
    ~RecordingPanelManager() override;
    RecordingPanelManager(const RecordingPanelManager&) = delete;
    RecordingPanelManager& operator=(const RecordingPanelManager&) = delete;

    // With a take up: brings the panel to the front and nothing else. Otherwise records `callerApp` as the target
    // of this take's delivery, puts a new take into the panel, places it, brings it to the front, asks for the
    // coach mark and starts the take.
    void show(platform::ModelContainer& container, std::optional<platform::RunningApplication> callerApp) override;
    // Brings the panel to the front without activating the application (for callers told the take is up).
    void frontPanel() override;
    // Hands finish, cancel and pause to the take the panel holds.
    void finishTake() override;
    void cancelTake() override;
    void togglePauseTake() override;
    // Takes the coach mark and the panel away and marks no take as up. The take itself is neither stopped nor
    // cancelled; it stays the panel's content until the next show.
    void hide();

    // The take the panel holds; none before the first show.
    const std::shared_ptr<TakeController>& currentTake() const { return current_; }

signals:
    // A new take was put into the panel.
    void takeChanged();

private:
    RecordingCoordinator& coordinator() const { return services_.take.coordinator; }

    Services services_;
    std::shared_ptr<TakeController> current_;
    QMetaObject::Connection refit_;
    // A take outlives the manager while its tasks run: its dismiss action then closes nothing.
    platform::Lifetime lifetime_;
};

} // namespace parlane
