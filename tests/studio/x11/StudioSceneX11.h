#pragma once
// The studio scene under a real window manager (openbox) on the test's own display, with what its tests read of the
// window manager: the stacking order, the active window, the visible top-level widgets.

#include "StudioSceneFixture.h"

#include "app/MenuBarMenuContent.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "model/DictationSession.h"
#include "studio/IconRail.h"
#include "studio/MainView.h"

#include "support/WaitUntil.h"
#include "support/WindowWaits.h"
#include "widgets/Widgets.h"
#include "support/x11/OwnWindowManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::testing {

class StudioSceneX11 : public StudioSceneFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X display";
        wm.emplace();
        ASSERT_TRUE(wm->running()) << wm->fault();
    }

    // Opens the window and waits until the window manager shows it, active.
    QMainWindow* openManaged()
    {
        QMainWindow* window = open();
        EXPECT_TRUE(waitForExposed(window));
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

    // Clicks the row of `rows` titled `title` in `column`, scrolled into view first.
    static void clickRow(ListColumn* column, ListRows* rows, const QString& title)
    {
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->source()->row(i).title == title) {
                column->scrollToRow(rows, i, 0);
                settle();
                click(rows, rows->rowRect(i).center());
                return;
            }
        ADD_FAILURE() << "no row " << title.toStdString();
    }
    void clickRail(StudioScreen screen) { click(scene->root()->rail()->icon(screen)); }
    // Waits for "Save changes to <name>?" in front of the window; null when it does not come.
    QMessageBox* saveQuestion(const QString& name)
    {
        QMessageBox* box = nullptr;
        const bool up = waitFor(
            [&] {
                box = nullptr;
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* shown = qobject_cast<QMessageBox*>(widget);
                        shown && shown->isVisible() && shown->text().startsWith("Save changes to"))
                        box = shown;
                return box && box->windowHandle() && box->windowHandle()->isExposed();
            },
            "the question " + name.toStdString());
        if (!up)
            return nullptr;
        EXPECT_EQ(box->text(), "Save changes to " + name + "?");
        EXPECT_EQ(box->informativeText(), "Your changes will be lost if you don't save them.");
        EXPECT_TRUE(inFront(box, scene->window()));
        return box;
    }
    // The tray's menu as main makes it: its Quit is the scene's.
    void trayRow(const std::string& title)
    {
        MenuBarMenuContent::Services services;
        services.isTrusted = [] { return true; };
        services.quit = [this] { scene->quit(); };
        MenuBarMenuContent tray(app->sharedModelContainer(), own.studioWindow, [this] { scene->openWindow(); },
                                services);
        for (const auto& row : tray.rows())
            if (row.title == title)
                return row.action();
        ADD_FAILURE() << "no tray row " << title;
    }
    // Waits until the question has gone and the window is active again, as a user finds it.
    ::testing::AssertionResult backAtTheWindow(QWidget* window)
    {
        return waitFor(
            [&] {
                return visible<QMessageBox>() == nullptr && wm->activeWindow() == window->winId() &&
                    QApplication::activeWindow() == window;
            },
            "the question gone and the window active");
    }

    // Shows `which` and answers its screen once it is visible.
    template <class Screen>
    Screen* showScreen(StudioScreen which)
    {
        scene->root()->setScreen(which);
        Screen* screen = nullptr;
        EXPECT_TRUE(waitFor([&] { return (screen = scene->root()->findChild<Screen*>()) && screen->isVisible(); },
                            "the screen"));
        settle();
        return screen;
    }

    // Presses Tab until `target` has the focus; false when it never comes. Qt's xcb at times takes a closed
    // question's late FocusOut for the last word and leaves none of its windows active, a moment after it had ours
    // active again, while the window manager keeps ours active: there the keys go on to the window the manager has
    // active, as a user's do, instead of to nobody.
    bool tabTo(const QWidget* target)
    {
        QWidget* window = target->window();
        for (int i = 0; i < 80 && QApplication::focusWidget() != target; ++i) {
            if (!QApplication::activeWindow() && wm->activeWindow() == window->winId()) {
                QApplication::setActiveWindow(window);
                settle();
            }
            tab();
        }
        return QApplication::focusWidget() == target;
    }

    // A polished take of `sentences` sentences, longer than a view at the window's minimum size from 40 on.
    void addLongTake(int sentences)
    {
        std::string said;
        std::string polished;
        for (int i = 1; i <= sentences; ++i) {
            said += "so sentence " + std::to_string(i) + " of a long take um ";
            polished += "Sentence " + std::to_string(i) + " of a long take. ";
        }
        auto& context = app->sharedModelContainer().mainContext();
        context.insert(std::make_shared<DictationSession>(platform::Uuid::random(),
                                                          platform::TimePoint{} + std::chrono::hours(24 * 400), 212.0,
                                                          std::nullopt, said, polished, polished, "stt", std::nullopt,
                                                          "en-GB", std::vector<std::string>{}, false));
        context.save();
    }

    std::optional<OwnWindowManager> wm;
};

} // namespace parlane::testing
