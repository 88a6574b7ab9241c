// The studio window and the dialogs over it under a real window manager (openbox, as on a user's desktop): the
// onboarding sheet never stays minimised on its own and comes forward with the window; a start-up notice and the
// sheet take turns in front of the window; the window's close button works while the sheet, a notice or the save
// panel is up; no menu gains Quit while Ctrl+Q quits from the dialogs; a quit closes the questions up.
#include "StudioSceneFixture.h"

#include "catalog/ManifestFixture.h"
#include "kit/FocusRing.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/Question.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioPalette.h"
#include "model/DictationSession.h"
#include "model/PersistenceBootstrap.h"
#include "model/StyleRoster.h"
#include "model/WordReplacement.h"
#include "studio/MainView.h"
#include "studio/StudioModals.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/StylesScreen.h"
#include "support/MainLoop.h"
#include "support/WaitUntil.h"
#include "support/WindowWaits.h"
#include "support/x11/OwnWindowManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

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

    std::optional<OwnWindowManager> wm;
};

TEST_F(StudioSceneX11, NoMenuOverTheWindowGainsQuitWhileCtrlQQuitsFromADialogOverIt)
{
    startCompleted();
    QMainWindow* window = openManaged();
    ASSERT_TRUE(waitFor([&] { return wm->activeWindow() == window->winId(); }, "the window active"));
    // A text field's own menu, as a right click opens it.
    auto* history = window->findChild<HistoryScreen*>();
    ASSERT_NE(history, nullptr);
    QLineEdit* field = history->searchField()->field();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), field->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(field, &click);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visible<QMenu>()) != nullptr; }, "the field's menu"));
    QStringList items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items << action->text().section('\t', 0, 0);
    EXPECT_FALSE(items.isEmpty());
    EXPECT_EQ(items.back(), "Select All") << items.join(", ").toStdString();
    for (const QString& item : items)
        EXPECT_FALSE(item.contains("Quit")) << item.toStdString();
    shot(menu, "x11-text-field-menu");
    menu->close();

    // A dialog over the window blocks its menu's action; Ctrl+Q still quits from it.
    QMessageBox* message = makeNotice(scene->root(), QStringLiteral("No file manager to show it"), QStringLiteral("x"));
    StudioModals::of(window).present(message);
    ASSERT_TRUE(inFront(message, window));
    EXPECT_TRUE(message->actions().isEmpty()) << "the dialog's own list stays as it was";
    const int code = runMainLoop([&] { QTest::keyClick(message, Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(app->isQuitting());
}

// Every pop-up menu of every screen, as a user opens them over the window: each holds only its own commands.
TEST_F(StudioSceneX11, EveryMenuOfEveryScreenHoldsOnlyItsOwnCommands)
{
    startCompleted();
    auto& context = app->sharedModelContainer().mainContext();
    auto take = std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 3.0,
                                                   std::nullopt, "raw words", "Polished words.", "Polished words.",
                                                   "stt", std::nullopt, "en-GB", std::vector<std::string>{}, false);
    context.insert(take);
    context.insert(std::make_shared<WordReplacement>("github", "GitHub", true, false, false));
    context.save();
    QMainWindow* window = openManaged();
    ASSERT_TRUE(waitFor([&] { return wm->activeWindow() == window->winId(); }, "the window active"));

    int menus = 0;
    // Opens a menu through `open`, checks it and closes it; `name` names its screenshot.
    const auto check = [&](const std::string& name, const std::function<void()>& open) {
        SCOPED_TRACE(name);
        open();
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitFor([&] { return (menu = visible<QMenu>()) != nullptr; }, name + " to open"));
        ++menus;
        QStringList items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        EXPECT_FALSE(items.isEmpty());
        for (const QString& item : items)
            EXPECT_FALSE(item.contains("Quit")) << items.join(" | ").toStdString();
        shot(menu, QString::fromStdString("x11-menu-" + name));
        menu->close();
        ASSERT_TRUE(waitFor([&] { return visible<QMenu>() == nullptr; }, name + " to close"));
    };
    const auto contextMenu = [](QWidget* widget, QPoint at) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &click);
    };
    for (const StudioScreen screen : {StudioScreen::history, StudioScreen::styles, StudioScreen::dictionary}) {
        scene->root()->setScreen(screen);
        settle();
        if (auto* styles = scene->root()->findChild<StylesScreen*>()) {
            styles->model().select(styles->model().styles().front());
            settle();
        }
        const std::string screenName(title(screen));
        // The pull-down menus: Re-polish on History; More on Styles only where the pane is too narrow for its buttons.
        StudioMenuButton* pullDown = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                for (StudioMenuButton* button : scene->root()->findChildren<StudioMenuButton*>())
                    if (button->isVisible())
                        pullDown = button;
                return pullDown != nullptr || screen != StudioScreen::history;
            },
            screenName + "'s pull-down menu"));
        if (pullDown)
            check(screenName + "-" + pullDown->text().toStdString(),
                  [&] { pullDown->items()->popup(pullDown->mapToGlobal(pullDown->rect().bottomLeft())); });
        if (screen != StudioScreen::styles)
            for (ListRows* rows : scene->root()->findChildren<ListRows*>())
                if (rows->isVisible() && rows->rowCount() > 0)
                    check(screenName + "-row", [&] { contextMenu(rows, rows->rowRect(0).center()); });
        for (QLineEdit* field : scene->root()->findChildren<QLineEdit*>())
            if (field->isVisible() && field->isEnabled()) {
                check(screenName + "-text-field", [&] { contextMenu(field, QPoint(4, 4)); });
                break;
            }
    }
    EXPECT_GE(menus, 6) << "the screens' menus were reached";
}

TEST_F(StudioSceneX11, ClosingTheWindowUnderTheSavePanelClosesThePanelAsCancelFirst)
{
    startCompleted();
    TempDir home;
    const ScopedEnv homeVariable{"HOME", home.path().c_str()};
    QPointer<QMainWindow> window = openManaged();
    auto* history = window->findChild<HistoryScreen*>();
    ASSERT_NE(history, nullptr);
    QPointer<QFileDialog> panel;
    bool closedUnderPanel = false;
    // Run from whatever loop turns next: the test's own, or one the panel might run under the window.
    QTimer::singleShot(0, [&] {
        if (!waitFor([&] { return (panel = visible<QFileDialog>()) && panel->windowHandle()->isExposed(); },
                     "the save panel on screen"))
            return;
        shot(panel, "x11-save-panel");
        wm->close(window->winId());
        closedUnderPanel = waitFor([&] { return window.isNull(); }, "the window to close");
    });
    history->model().exportPolishHistory();
    ASSERT_TRUE(waitFor([&] { return closedUnderPanel; }, "the window closed with the panel up"));
    EXPECT_TRUE(panel.isNull()) << "the panel closed first, as Cancel";
    EXPECT_EQ(scene->window(), nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        EXPECT_NE(entry.path().extension(), ".json") << entry.path() << ": nothing exported";

    // The window comes back whole, and the export can be asked for again.
    own.studioWindow.bringForward();
    ASSERT_TRUE(waitFor([&] { return scene->window() && scene->window()->isVisible(); }, "the window back"));
    scene->window()->findChild<HistoryScreen*>()->model().exportPolishHistory();
    ASSERT_TRUE(waitFor([&] { return (panel = visible<QFileDialog>()) != nullptr; }, "the panel again"));
    panel->reject();
}

TEST_F(StudioSceneX11, AQuitWithTheResetQuestionUpClosesItAsCancelAndEndsAtOnce)
{
    startCompleted();
    realQuestions = true;
    QMainWindow* window = openManaged();
    scene->resetOnboardingAction()->trigger();
    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = visible<QMessageBox>()) != nullptr; }, "the question"));
    ASSERT_TRUE(inFront(question, window));
    EXPECT_EQ(question->text(), "Reset onboarding?");
    QPointer<QMessageBox> asked = question;
    // The quit's bound runs on the manual clock, which nothing advances: the loop ends only if the quit does not
    // wait for an answer.
    const int code = runMainLoop([&] { QTest::keyClick(question, Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(app->isQuitting());
    EXPECT_FALSE(asked && asked->isVisible()) << "closed as Cancel";
    EXPECT_TRUE(fetchPreferences(app->sharedModelContainer())->onboardingCompleted()) << "nothing reset";
}

TEST_F(StudioSceneX11, ANoticeClosedWithTheWindowsCloseButtonComesBackWithTheWindow)
{
    PersistenceBootstrap::postNotice(PersistenceBootstrap::Outcome::inMemory("disk I/O error"));
    startCompleted();
    QPointer<QMainWindow> window = openManaged();
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitFor([&] { return (notice = visible<QMessageBox>()) != nullptr; }, "the notice"));
    ASSERT_TRUE(inFront(notice, window));
    wm->close(window->winId());
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }, "the window to close with its notice"));

    own.studioWindow.bringForward();
    ASSERT_TRUE(waitFor([&] { return (window = scene->window()) && (notice = visible<QMessageBox>()); },
                        "the window back with its notice"));
    EXPECT_EQ(notice->text(), "Parlane can't save to disk right now");
    ASSERT_TRUE(inFront(notice, window));
    shot(window, "x11-notice-back-with-the-window");
    ASSERT_TRUE(answerMessageBox("OK"));
    EXPECT_EQ(LaunchNotice::pendingCount(), 0u);
}

TEST_F(StudioSceneX11, TheSheetIsNeverLeftMinimisedWithoutItsWindowAndComesForwardWithIt)
{
    start();
    QMainWindow* window = openManaged();
    ASSERT_TRUE(waitFor([&] { return sheetUp() && windowExposed(scene->sheet()); },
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
        own.studioWindow.bringForward();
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
    turnMainLoopFor(std::chrono::milliseconds(200));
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

    own.studioWindow.bringForward();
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
    ASSERT_TRUE(waitForActive(window));
    for (const StudioScreen screen : {StudioScreen::styles, StudioScreen::dictionary, StudioScreen::models,
                                      StudioScreen::acknowledgements, StudioScreen::behaviors, StudioScreen::keyBinds}) {
        const std::string name(toRaw(screen));
        SCOPED_TRACE(name);
        scene->root()->setScreen(screen);
        settle();
        // The models screen reads what is installed on a worker as it shows, and selects once it knows.
        if (auto* models = scene->root()->findChild<ModelsScreen*>(); models && models->isVisible())
            ASSERT_TRUE(waitFor([&] { return models->model().selectedID().has_value(); }, "the models read"));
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
