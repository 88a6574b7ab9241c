#pragma once
// Shows the start-up notices (a store moved aside, a store in memory) over the studio window's root: each time
// the root comes on screen it takes the oldest queued notice and presents it as an alert, in its turn among the
// dialogs over the window (StudioModals: before the onboarding sheet); answering one (a button, Escape or its own
// close button) removes its mark from the defaults and presents the next, until the queue is empty. A notice
// closed unanswered (with its window) goes back to the front of the queue and comes back with the window. Buttons, left to right on every style: "Show in Files" (only with a file to reveal), "Copy
// Details", "OK" (also Escape). When no file manager can show the file, a notice says so and gives its path as
// text that can be selected and copied.

#include "model/LaunchNotice.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>

#include <QMessageBox>

namespace parlane {

namespace platform {
class Clipboard;
class UserDefaults;
}

class StoreRecoveryNoticeModifier : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Shows the file selected in the file manager, calling the second function when no file manager could;
        // platform::revealFile when empty.
        std::function<void(const std::filesystem::path&, std::function<void()>)> reveal;
        // Where the message is copied; never null.
        platform::Clipboard* clipboard = nullptr;
        // Where an answered notice's mark is removed; never null.
        platform::UserDefaults* defaults = nullptr;
    };

    // Attaches to `root` (and lives as long as it does), copying to `clipboard` and removing marks from
    // `defaults`, which outlive it.
    static StoreRecoveryNoticeModifier* attach(QWidget* root, platform::Clipboard& clipboard,
                                               platform::UserDefaults& defaults);
    static StoreRecoveryNoticeModifier* attach(QWidget* root, Services services);
    ~StoreRecoveryNoticeModifier() override;

    // The notice presented, if any (on screen once its turn has come).
    const std::optional<LaunchNotice>& notice() const { return notice_; }
    QMessageBox* alert() const { return alert_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StoreRecoveryNoticeModifier(QWidget* root, Services services);
    void takeNext();
    void present();
    // Queues the notice presented again, unanswered.
    void putBack();
    void answered();

    QWidget* root_;
    Services services_;
    std::optional<LaunchNotice> notice_;
    QPointer<QMessageBox> alert_;
    // The alert on screen was closed by its own close button (the window system's request).
    bool closedByItself_ = false;
};

} // namespace parlane
