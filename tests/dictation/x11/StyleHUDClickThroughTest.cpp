// The Style HUD on a real X server: a click on its area reaches the window underneath, which stays active.
#include "dictation/StyleHUDManager.h"
#include "dictation/views/StyleHUDWindow.h"
#include "model/Style.h"
#include "support/platform/async/ManualClock.h"
#include "platform/workspace/DesktopPresence.h"
#include "platform/workspace/Workspace.h"
#include "support/WindowWaits.h"
#include "support/x11/ActiveTestWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Xlib's macros clash with Qt's names: after Qt.
#include "support/x11/WindowProperty.h"

#include <algorithm>

using namespace parlane;
using parlane::testing::ActiveTestWindow;
using parlane::testing::X11Peer;

namespace {

// Position of each window among the root's children, bottom first (-1 when not a child).
int stackingIndex(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    int index = -1;
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] == window)
            index = int(i);
    if (children)
        XFree(children);
    return index;
}

// Whether the server holds the window on every desktop: all desktops in _NET_WM_DESKTOP and sticky in _NET_WM_STATE.
bool onEveryDesktop(Display* display, Window window)
{
    const auto desktop = parlane::testing::propertyItems(display, window, "_NET_WM_DESKTOP", XA_CARDINAL);
    const auto states = parlane::testing::propertyItems(display, window, "_NET_WM_STATE", XA_ATOM);
    // Xlib sign-extends the 32-bit items into longs.
    return desktop.size() == 1 && (desktop[0] & 0xFFFFFFFFul) == 0xFFFFFFFFul &&
        std::ranges::find(states, XInternAtom(display, "_NET_WM_STATE_STICKY", False)) != states.end();
}

TEST(StyleHUDClickThrough, AClickOnTheHUDReachesTheActiveWindowUnderneath)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    ActiveTestWindow scene;
    ASSERT_EQ(scene.fault(), "");
    Display* display = scene.display();
    X11Peer& peer = scene.peer;

    platform::ManualClock clock;
    StyleHUDManager manager(&StyleHUDWindow::make, clock);
    manager.show(Style::magic());
    QWidget& hud = dynamic_cast<StyleHUDWindow&>(*manager.panel()).window();
    ASSERT_TRUE(parlane::testing::waitForExposed(&hud));
    const QRect area = hud.frameGeometry();
    EXPECT_TRUE(onEveryDesktop(display, hud.winId()));
    // Without a compositor only the painted capsule is left of the window: no black corners.
    ASSERT_EQ(hud.mask().isEmpty(), platform::compositingManagerRuns());
    if (!hud.mask().isEmpty()) {
        EXPECT_FALSE(hud.mask().contains(QPoint(0, 0)));
        EXPECT_TRUE(hud.mask().contains(QPoint(hud.width() / 2, hud.height() / 2)));
    }

    // The test window goes under the HUD, reaching past it on every side.
    XMoveResizeWindow(display, peer.window(), area.x() - 20, area.y() - 20, unsigned(area.width() + 40),
                      unsigned(area.height() + 40));
    XSync(display, False);
    QCoreApplication::processEvents();
    ASSERT_GT(stackingIndex(display, hud.winId()), stackingIndex(display, peer.window())) << "the HUD is on top";

    const QPoint centre = area.center();
    scene.click(centre.x(), centre.y());
    EXPECT_EQ(peer.waitFor("button"),
              "button 1 " + std::to_string(centre.x() - (area.x() - 20)) + " " +
                  std::to_string(centre.y() - (area.y() - 20)));

    QCoreApplication::processEvents();
    EXPECT_TRUE(scene.workspace.isActive(scene.target)) << "the window underneath stays active";
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, peer.window()) << "the HUD never took the focus";
    EXPECT_FALSE(hud.isActiveWindow());

    clock.advance(StyleHUDManager::dismissalDelay);
    EXPECT_FALSE(hud.isVisible());
    // Shown again after being withdrawn: still on every desktop.
    manager.show(Style::plain());
    ASSERT_TRUE(parlane::testing::waitForExposed(&hud));
    EXPECT_TRUE(onEveryDesktop(display, hud.winId()));
}

} // namespace
