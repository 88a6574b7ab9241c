// The studio window and the dialogs over it under a real window manager (openbox, as on a user's desktop): the
// onboarding sheet never stays minimised on its own and comes forward with the window; a start-up notice and the
// sheet take turns in front of the window; the window's close button works while the sheet blocks it.
#include "StudioSceneFixture.h"

#include "catalog/ManifestFixture.h"
#include "kit/FocusRing.h"
#include "kit/ListRows.h"
#include "kit/Question.h"
#include "kit/StudioPalette.h"
#include "model/PersistenceBootstrap.h"
#include "model/WordReplacement.h"
#include "studio/MainView.h"
#include "studio/StudioModals.h"
#include "support/WaitUntil.h"
#include "support/x11/OwnWindowManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace parlane {
namespace {

using namespace parlane::testing;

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

    std::optional<OwnWindowManager> wm;
};

TEST_F(StudioSceneX11, TheSheetIsNeverLeftMinimisedWithoutItsWindowAndComesForwardWithIt)
{
    start();
    QMainWindow* window = openManaged();
    ASSERT_TRUE(waitFor([&] { return sheetUp() && QTest::qWaitForWindowExposed(scene->sheet(), 50); },
                        "the sheet on screen"));
    OnboardingView* sheet = scene->sheet();
    ASSERT_TRUE(waitFor([&] { return stackedAbove(sheet, window) && wm->activeWindow() == sheet->winId(); },
                        "the sheet in front, active"));

    // Its title bar's minimise (openbox offers one whatever the hints say) takes the window along, as minimising
    // the window takes the sheet: the window is never left on screen blocked by a sheet that is not.
    for (QWidget* minimised : {static_cast<QWidget*>(sheet), static_cast<QWidget*>(window)}) {
        SCOPED_TRACE(minimised == sheet ? "the sheet's minimise" : "the window's minimise");
        wm->minimize(minimised->winId());
        ASSERT_TRUE(waitFor(
            [&] {
                return wm->isIconic(window->winId()) && wm->isIconic(sheet->winId()) && window->isMinimized() &&
                    sheet->isMinimized();
            },
            "both minimised"));
        QApplication::processEvents();
        EXPECT_TRUE(wm->isIconic(window->winId()) && wm->isIconic(sheet->winId())) << "and they stay so";

        // Any way of showing the studio (the menu-bar item's "Open Parlane", a second start, a key bind) brings
        // both back, the sheet in front and active.
        studioWindow.bringForward();
        ASSERT_TRUE(waitFor(
            [&] {
                return !wm->isIconic(window->winId()) && !wm->isIconic(sheet->winId()) &&
                    stackedAbove(sheet, window) && wm->activeWindow() == sheet->winId() &&
                    window->windowHandle()->isExposed() && sheet->windowHandle()->isExposed();
            },
            "the window and its sheet back, the sheet in front and active"));
    }
    shot(window, "x11-sheet-back-with-the-window");
}

TEST_F(StudioSceneX11, ANoticeAndTheSheetTakeTurnsInFrontOfTheWindow)
{
    PersistenceBootstrap::postNotice(PersistenceBootstrap::Outcome::movedAside("/tmp/aside/default.store.broken-1", "bad"));
    start();
    QMainWindow* window = openManaged();
    QDialog* notice = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            notice = StudioModals::of(window).front();
            return notice && notice->isVisible() && stackedAbove(notice, window) &&
                wm->activeWindow() == notice->winId();
        },
        "the notice in front of the window, active"));
    EXPECT_FALSE(scene->sheet()->isVisible()) << "the sheet waits for the notice";
    shot(window, "x11-notice-first");

    // Dismissed, the notice makes way for the sheet, which then stands in front on its own.
    ASSERT_TRUE(answerMessageBox("OK"));
    OnboardingView* sheet = scene->sheet();
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible() && stackedAbove(sheet, window) &&
                                     wm->activeWindow() == sheet->winId(); },
                        "the sheet in front, active"));

    // A message that comes while the sheet is up opens over the sheet and keeps the front: the window manager's
    // active window stays on it while the loop turns, with nothing raising the sheet back over it.
    QMessageBox* message = makeNotice(scene->root(), QStringLiteral("No file manager to show it"), QStringLiteral("x"));
    StudioModals::of(window).present(message);
    ASSERT_TRUE(waitFor([&] { return message->isVisible() && stackedAbove(message, sheet) &&
                                     wm->activeWindow() == message->winId(); },
                        "the message over the sheet, active"));
    int sheetActivations = 0;
    struct Count final : QObject {
        int& activations;
        explicit Count(int& n) : activations(n) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::WindowActivate)
                ++activations;
            return false;
        }
    } count(sheetActivations);
    sheet->installEventFilter(&count);
    window->activateWindow(); // a click on the blocked window
    ASSERT_TRUE(waitFor([&] { return wm->activeWindow() == message->winId(); }, "the front to stay on the message"));
    for (int turn = 0; turn < 20; ++turn)
        QTest::qWait(10);
    EXPECT_EQ(wm->activeWindow(), message->winId());
    EXPECT_TRUE(stackedAbove(message, sheet));
    EXPECT_EQ(sheetActivations, 0) << "the sheet never took the front back from the message";
    shot(window, "x11-message-over-sheet");
    ASSERT_TRUE(answerMessageBox("OK"));
    EXPECT_TRUE(waitFor([&] { return wm->activeWindow() == sheet->winId(); }, "the sheet in front again"));
}

TEST_F(StudioSceneX11, TheWindowsCloseButtonWorksWhileTheSheetIsUpAndTheSheetComesBackWithIt)
{
    start();
    QPointer<QMainWindow> window = openManaged();
    ASSERT_TRUE(waitFor([&] { return sheetUp() && wm->activeWindow() == scene->sheet()->winId(); },
                        "the sheet in front"));
    wm->close(window->winId());
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }, "the window to close with its sheet"));
    EXPECT_TRUE(app->showOnboarding().get()) << "onboarding is not complete";

    studioWindow.bringForward();
    ASSERT_TRUE(waitFor([&] { return scene->window() && sheetUp() && wm->activeWindow() == scene->sheet()->winId(); },
                        "the window back with its sheet in front"));

    // The sheet's own close button does the same.
    window = scene->window();
    wm->close(scene->sheet()->winId());
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }, "the window to close from the sheet's button"));
    EXPECT_TRUE(app->showOnboarding().get());
}

// Where each list has its selection: the selected row of every group of rows beside `rows`, top to bottom.
std::vector<int> selections(ListRows* rows)
{
    std::vector<int> out;
    for (ListRows* group : rows->parentWidget()->findChildren<ListRows*>(Qt::FindDirectChildrenOnly))
        out.push_back(group->selectedRow());
    return out;
}

TEST_F(StudioSceneX11, EveryListIsATabStopWithItsSelectedRowRingedAndArrowsMoveTheSelection)
{
    writeManifest(resources(), {parakeetManifestModel(), manifestModel("polish-a"), manifestModel("polish-b")});
    start([](UserPreferences& row) { row.setOnboardingCompleted(true); });
    auto& context = app->sharedModelContainer().mainContext();
    for (const auto& [hears, meant] : {std::pair{"parlay", "Parlane"}, std::pair{"cue", "queue"}})
        context.insert(std::make_shared<WordReplacement>(hears, meant, true, false, true));
    context.save();
    QMainWindow* window = openManaged();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const StudioScreen screen : {StudioScreen::styles, StudioScreen::dictionary, StudioScreen::models,
                                      StudioScreen::acknowledgements, StudioScreen::behaviors, StudioScreen::keyBinds}) {
        const std::string name(toRaw(screen));
        SCOPED_TRACE(name);
        scene->root()->setScreen(screen);
        settle();
        ListRows* rows = nullptr;
        for (int i = 0; i < 150 && !rows; ++i)
            rows = qobject_cast<ListRows*>(tab());
        ASSERT_NE(rows, nullptr) << "Tab never reached the list";
        EXPECT_TRUE(FocusRing::shown(rows));
        const int selected = rows->selectedRow();
        const QRect marked = selected >= 0 ? rows->rowRect(selected) : rows->rect();
        const QRect ring(rows->mapTo(window, marked.topLeft()), marked.size());
        const QImage withRing = window->grab().toImage();
        ASSERT_NE(tab(), rows);
        const QImage without = window->grab().toImage();
        EXPECT_GE(newPixels(without, withRing, ring, StudioPalette::accent.on(window)), ring.width() + ring.height())
            << "the selected row is ringed";
        ASSERT_EQ(tab(true), rows) << "Shift+Tab comes back to the list";

        const auto before = selections(rows);
        QTest::keyClick(rows, Qt::Key_Down);
        settle();
        auto* focused = qobject_cast<ListRows*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr) << "the focus stays in the list";
        EXPECT_NE(selections(focused), before) << "Down moves the selection";
        EXPECT_GE(focused->selectedRow(), 0);
        EXPECT_TRUE(FocusRing::shown(focused));
        shot(window, QString::fromStdString("list-ringed-" + name));
        if (std::ranges::count(before, -1) < static_cast<long>(before.size())) {
            QTest::keyClick(focused, Qt::Key_Up);
            settle();
            EXPECT_EQ(selections(focused), before) << "Up moves it back";
        }
    }
}

} // namespace
} // namespace parlane
