#pragma once
// Starting Parlane at login. Linux has no approval step, so a registered item is an enabled one.

#include "platform/login_item/LoginItem.h"

namespace parlane {

// The application's login item, in the user's `folders`.
platform::LoginItem applicationLoginItem(const platform::UserFolders& folders);

// Registers (when not already enabled) or unregisters the item; a failure is logged in the category
// "launch-at-login" and goes no further. Answers whether the item is enabled afterwards. Blocking.
bool setLaunchAtLogin(bool enabled, const platform::LoginItem& item);

} // namespace parlane
