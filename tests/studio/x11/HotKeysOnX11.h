#pragma once
// The fixture of the studio's X11 tests of the key binds: the real hot-key kit over defaults of its own on the
// test process's X server, beside a second X client that plays another program (it grabs and types chords),
// and the coordinator the binds follow. Refused grabs are tried again on a manual clock. A test shows its widget as
// an active window with `activate`.

#include "dictation/RecordingCoordinator.h"
#include "support/platform/async/ManualClock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "support/TempDir.h"
#include "support/WindowWaits.h"
#include "support/x11/X11TestClient.h"
#include "widgets/WidgetTest.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace parlane::testing {

class HotKeysOnX11 : public WidgetTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X display";
        other = std::make_unique<X11TestClient>();
        ASSERT_TRUE(other->connected());
        kit = std::make_unique<platform::HotKeyKit>(defaults, platform::HotKeyKit::Server::fromEnvironment, &clock);
    }

    static void activate(QWidget* window)
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActive(window));
    }

    std::unique_ptr<X11TestClient> other; // first in, last out: it holds the display's lock
    TempDir dir;
    platform::UserDefaults defaults{"test.hotkeys.x11", dir / "hotkeys.plist"};
    platform::ManualClock clock; // outlives the kit, which may sleep on it
    std::unique_ptr<platform::HotKeyKit> kit;
    RecordingCoordinator coordinator;
};

} // namespace parlane::testing
