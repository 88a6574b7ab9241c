#pragma once
// A display-free hot-key kit over defaults of its own, for tests that show or read the key binds without
// typing them: each starts from the default chords and grabs nothing.

#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "support/TempDir.h"

namespace parlane::testing {

struct OwnHotKeyKit {
    TempDir dir;
    platform::UserDefaults defaults{"test.hotkeys", dir / "hotkeys.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
};

} // namespace parlane::testing
