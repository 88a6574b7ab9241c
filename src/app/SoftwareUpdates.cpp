/*
 * Owns an update checker only when the host is no test host and update settings were given, and
 * forwards checks and the automatic switch to it; without one, checks do nothing and the switch
 * reads false. Whether a check may start is kept in a mirrored field, seeded from the checker and
 * then fed by its change signal.
 */
#include "app/SoftwareUpdates.h"

#include "model/TestHost.h"
#include "platform/defaults/UserDefaults.h"

namespace parlane {

std::string SoftwareUpdates::applicationVersion()
{
    return PARLANE_VERSION;
}

SoftwareUpdates::SoftwareUpdates(const platform::Environment& environment,
                                 std::optional<platform::UpdateSettings> settings, std::string currentVersion,
                                 platform::UserDefaults& defaults, platform::UpdateUserDriver& driver,
                                 platform::Clock& clock, platform::UpdateChecker::WallClock wallClock)
{
    // Returning here leaves the controller null and canCheckForUpdates_ at its false default, so
    // no signal is ever emitted.
    if (isTestHost(environment) || !settings)
        return;
    controller_ = std::make_unique<platform::UpdateChecker>(std::move(*settings), std::move(currentVersion), defaults,
                                                            driver, clock, std::move(wallClock));
    // Seeds the mirror from the checker's current value, since the connection below only carries
    // later changes.
    setCanCheckForUpdates(controller_->canCheckForUpdates());
    connect(controller_.get(), &platform::UpdateChecker::canCheckForUpdatesChanged, this,
            &SoftwareUpdates::setCanCheckForUpdates);
}

SoftwareUpdates::~SoftwareUpdates() = default;

void SoftwareUpdates::setCanCheckForUpdates(bool value)
{
    // Observers hear only changes: a checker that reports true twice emits once.
    if (canCheckForUpdates_ == value)
        return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged(value);
}

void SoftwareUpdates::checkForUpdates()
{
    if (controller_)
        controller_->checkForUpdates();
}

bool SoftwareUpdates::automaticallyChecksForUpdates() const
{
    // Reads false when there is no controller.
    return controller_ && controller_->automaticallyChecksForUpdates();
}

void SoftwareUpdates::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (controller_)
        controller_->setAutomaticallyChecksForUpdates(enabled);
}

} // namespace parlane
