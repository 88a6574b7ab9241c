#include "app/SoftwareUpdates.h"

#include "model/TestHost.h"
#include "platform/defaults/UserDefaults.h"

namespace parlane {

namespace {

// Hands results to whichever driver the application installed, so the alerts can come after the instance.
class ForwardingDriver final : public platform::UpdateUserDriver {
public:
    platform::UpdateUserDriver* target = nullptr;

    void showUpToDate(const std::string& currentVersion) override
    {
        if (target)
            target->showUpToDate(currentVersion);
    }
    void showUpdateFound(const platform::UpdateOffer& offer) override
    {
        if (target)
            target->showUpdateFound(offer);
    }
    void showFailure(const std::string& reason) override
    {
        if (target)
            target->showFailure(reason);
    }
};

ForwardingDriver& forwardingDriver()
{
    static ForwardingDriver driver;
    return driver;
}

} // namespace

SoftwareUpdates& SoftwareUpdates::shared()
{
    static SoftwareUpdates updates(platform::processEnvironment(), platform::UpdateSettings::application(),
                                   applicationVersion(), platform::UserDefaults::standard(), forwardingDriver());
    return updates;
}

void SoftwareUpdates::setUserDriver(platform::UpdateUserDriver* driver)
{
    forwardingDriver().target = driver;
}

std::string SoftwareUpdates::applicationVersion()
{
    return PARLANE_VERSION;
}

SoftwareUpdates::SoftwareUpdates(const platform::Environment& environment,
                                 std::optional<platform::UpdateSettings> settings, std::string currentVersion,
                                 platform::UserDefaults& defaults, platform::UpdateUserDriver& driver,
                                 platform::Clock& clock, platform::UpdateChecker::WallClock wallClock)
{
    if (isTestHost(environment) || !settings)
        return;
    controller_ = std::make_unique<platform::UpdateChecker>(std::move(*settings), std::move(currentVersion), defaults,
                                                            driver, clock, std::move(wallClock));
    setCanCheckForUpdates(controller_->canCheckForUpdates());
    connect(controller_.get(), &platform::UpdateChecker::canCheckForUpdatesChanged, this,
            &SoftwareUpdates::setCanCheckForUpdates);
}

SoftwareUpdates::~SoftwareUpdates() = default;

void SoftwareUpdates::setCanCheckForUpdates(bool value)
{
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
    return controller_ && controller_->automaticallyChecksForUpdates();
}

void SoftwareUpdates::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (controller_)
        controller_->setAutomaticallyChecksForUpdates(enabled);
}

} // namespace parlane
