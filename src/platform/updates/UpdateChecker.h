#pragma once
// A notify-only updater: fetches the signed update feed, checks its Ed25519 signature before reading it, and
// offers a newer version by its release page. It downloads and runs nothing else. One check at a time;
// optional automatic checks every 24 hours on the injected clock. Main thread.
//
// Defaults it keeps (in the application's domain):
//   "ParlaneAutomaticallyChecksForUpdates"  Boolean, absent = off
//   "ParlaneLastUpdateCheckTime"           seconds since 1970 of the last finished check (double)
// The feed's signature is a separate file holding the base64 text of the 64-byte signature of the feed's bytes.

#include "platform/updates/UpdateSettings.h"

#include "platform/async/Clock.h"
#include "platform/async/Lifetime.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace parlane::platform {

class UserDefaults;

struct UpdateOffer {
    std::string currentVersion;
    std::string newVersion;
    std::string releasePage;
    std::optional<std::string> notes;
};

// Shows what a check found. Only checks the user asked for report "up to date" and failures.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpToDate(const std::string& currentVersion) = 0;
    virtual void showUpdateFound(const UpdateOffer& offer) = 0;
    virtual void showFailure(const std::string& reason) = 0;
};

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr const char* automaticKey = "ParlaneAutomaticallyChecksForUpdates";
    static constexpr const char* lastCheckKey = "ParlaneLastUpdateCheckTime";
    static constexpr std::chrono::hours interval{24};
    static constexpr std::size_t maxSignatureBytes = 1024;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // Starts the automatic checks when they are on. `driver` and `defaults` must outlive the checker.
    UpdateChecker(UpdateSettings settings, std::string currentVersion, UserDefaults& defaults, UpdateUserDriver& driver,
                  Clock& clock, WallClock wallClock = {});
    ~UpdateChecker() override;

    bool canCheckForUpdates() const { return canCheck_; }
    // A check the user asked for: every outcome is shown. Does nothing while a check runs.
    void checkForUpdates();
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);

    struct State;

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    QCoro::Task<void> runCheck(bool userInitiated);
    QCoro::Task<void> schedule(std::stop_token token);
    Clock::Duration untilNextCheck() const;
    void setCanCheck(bool value);
    void startSchedule();
    void stopSchedule();

    std::shared_ptr<State> state_;
    UserDefaults& defaults_;
    UpdateUserDriver& driver_;
    Clock& clock_;
    WallClock wallClock_;
    bool canCheck_ = true;
    std::unique_ptr<std::stop_source> scheduleStop_;
    // Ended first when the checker goes: a check or schedule that comes back then touches nothing of it.
    Lifetime lifetime_;
};

} // namespace parlane::platform
