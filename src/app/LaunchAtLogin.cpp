/*
 * Builds the application's login item and turns it on or off. It reports the state the item reads
 * back afterwards, not the state asked for.
 */
#include "app/LaunchAtLogin.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/Logger.h"

#include <exception>

namespace parlane {

namespace {

const platform::Logger& logger()
{
    static const platform::Logger log("quorvale.Parlane", "launch-at-login");
    return log;
}

} // namespace

platform::LoginItem applicationLoginItem(const platform::UserFolders& folders)
{
    return platform::LoginItem(platform::kBundleIdentifier, folders);
}

bool setLaunchAtLogin(bool enabled, const platform::LoginItem& item)
{
    const char* action = enabled ? "register" : "unregister";
    try {
        // Unregistering always runs, while registering is skipped when the item is already
        // enabled.
        if (!enabled)
            item.unregisterItem();
        else if (!item.isEnabled())
            item.registerItem();
    } catch (const std::exception& error) {
        logger().logf(platform::LogLevel::error, "Could not {} the login item: {}", action, error.what());
    }
    // Read even after a failure, so the caller sees the item's real state.
    return item.isEnabled();
}

} // namespace parlane
