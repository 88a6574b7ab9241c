#pragma once
// The one update controller of the application, and whether a check may start now, mirrored on the main thread
// (observers hear only of changes). No controller on a test host or when the update settings name no feed:
// then checks do nothing and the automatic switch reads off and ignores writes. Main thread.

#include "platform/base/Environment.h"
#include "platform/updates/UpdateChecker.h"

#include <QObject>

#include <memory>
#include <optional>

namespace parlane {

namespace platform {
class UserDefaults;
} // namespace platform

class SoftwareUpdates : public QObject {
    Q_OBJECT
public:
    SoftwareUpdates(const platform::Environment& environment, std::optional<platform::UpdateSettings> settings,
                    std::string currentVersion, platform::UserDefaults& defaults, platform::UpdateUserDriver& driver,
                    platform::Clock& clock, platform::UpdateChecker::WallClock wallClock = {});
    ~SoftwareUpdates() override;

    // The updater; none on a test host or without a feed.
    platform::UpdateChecker* controller() const { return controller_.get(); }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }

    void checkForUpdates();
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);

    // The running version (the build's).
    static std::string applicationVersion();

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool value);

    std::unique_ptr<platform::UpdateChecker> controller_;
    bool canCheckForUpdates_ = false;
};

} // namespace parlane
