#pragma once
// The studio scene under a real window manager (openbox) on the test's own display, with what its tests read of the
// window manager: the stacking order, the active window, the visible top-level widgets.

#include "StudioSceneFixture.h"

#include "support/WaitUntil.h"
#include "support/x11/OwnWindowManager.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

namespace parlane::testing {

class StudioSceneX11 : public StudioSceneFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X display";
        wm.emplace();
        ASSERT_TRUE(wm->running()) << "openbox did not start";
    }

    // Opens the window and waits until the window manager shows it, active.
    QMainWindow* openManaged()
    {
        QMainWindow* window = open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    // Where `upper` stands above `lower` in the window manager's stacking order.
    bool stackedAbove(QWidget* upper, QWidget* lower)
    {
        const auto order = wm->stacking();
        const auto top = std::ranges::find(order, upper->winId());
        const auto bottom = std::ranges::find(order, lower->winId());
        return top != order.end() && bottom != order.end() && top > bottom;
    }
    ::testing::AssertionResult waitFor(const std::function<bool()>& done, std::string_view what)
    {
        return waitUntil(done, what);
    }

    // The visible top-level widget of type T, if any.
    template <typename T>
    static T* visible()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
                return found;
        return nullptr;
    }
    void startCompleted()
    {
        start([](UserPreferences& row) { row.setOnboardingCompleted(true); });
        trayHost = true;
    }
    // Waits until `dialog` is on screen in front of the window, active.
    ::testing::AssertionResult inFront(QWidget* dialog, QWidget* window)
    {
        return waitFor([&] { return dialog->isVisible() && stackedAbove(dialog, window) &&
                                    wm->activeWindow() == dialog->winId() && QApplication::activeWindow() == dialog; },
                       "the dialog in front of the window, active");
    }

    std::optional<OwnWindowManager> wm;
};

} // namespace parlane::testing
