// The studio window and the dialogs over it under a real window manager (openbox, as on a user's desktop): the
// onboarding sheet never stays minimised on its own and comes forward with the window; a start-up notice and the
// sheet take turns in front of the window; the window's close button works while the sheet, a notice or the save
// panel is up; no menu gains Quit while Ctrl+Q quits from the dialogs; a quit closes the questions up; no road out of
// a screen drops an unsaved Style edit or dictionary entry without asking.
#include "StudioSceneX11.h"

#include "app/MenuBarMenuContent.h"
#include "catalog/ManifestFixture.h"
#include "kit/AddButton.h"
#include "kit/FocusRing.h"
#include "kit/ListColumn.h"
#include "kit/ListRow.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/StudioButton.h"
#include "kit/Question.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioPalette.h"
#include "model/DictationSession.h"
#include "model/PersistenceBootstrap.h"
#include "model/StyleRoster.h"
#include "model/WordReplacement.h"
#include "studio/IconRail.h"
#include "studio/MainView.h"
#include "studio/StudioModals.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylesScreen.h"
#include "support/FileFixture.h"
#include "support/MainLoop.h"
#include "support/WaitUntil.h"
#include "support/WindowWaits.h"
#include "support/model/QueuedLaunchNotices.h"
#include "support/x11/OwnWindowManager.h"

#include <QAbstractNativeEventFilter>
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

#include <xcb/xcb.h>

namespace parlane {
namespace {

using namespace parlane::testing;

// Counts the window activations of what it filters.
struct ActivationCount final : QObject {
    int& activations;
    explicit ActivationCount(int& n) : activations(n) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++activations;
        return false;
    }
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
    for (const auto& entry : std::filesystem::recursive_directory_iterator(own.userFolders.home))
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
    PersistenceBootstrap::postNotice(
        PersistenceBootstrap::Outcome::inMemory("disk I/O error",
                                                "/home/u/.local/share/parlane/Application Support/default.store"));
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
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
}

TEST_F(StudioSceneX11, ANoticeClosedByItsOwnCloseButtonIsAnsweredAndTheNextComes)
{
    parlane::testing::writeFile(appLibrary / "Application Support/default.store", std::string(8192, 'x'));
    LaunchNotice::append({"Moved from the old container", "The old folder stays.", std::nullopt, ""});
    startCompleted();
    QPointer<QMainWindow> window = openManaged();
    const auto shown = [](const QString& text) -> QMessageBox* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == text)
                return box;
        return nullptr;
    };
    QPointer<QMessageBox> notice;
    ASSERT_TRUE(waitFor([&] { return (notice = shown("Moved from the old container")) != nullptr; }, "the notice"));
    ASSERT_TRUE(inFront(notice, window));
    wm->close(notice->winId());

    const QString history = QStringLiteral("Your history file couldn't be opened");
    ASSERT_TRUE(waitFor([&] { return (notice = shown(history)) != nullptr; }, "the next notice"));
    ASSERT_TRUE(inFront(notice, window));
    EXPECT_TRUE(defaults.object(kUnansweredMovedAsideStoreKey));
    wm->close(notice->winId());
    ASSERT_TRUE(waitFor([&] { return notice.isNull() || !notice->isVisible(); }, "the notice to close"));
    EXPECT_FALSE(defaults.object(kUnansweredMovedAsideStoreKey)) << "answered: it stays away at the next start";
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);

    // The window closed and opened again: nothing comes back.
    wm->close(window->winId());
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }, "the window to close"));
    own.studioWindow.bringForward();
    ASSERT_TRUE(waitFor([&] { return (window = scene->window()) && QTest::qWaitForWindowExposed(window, 50); },
                        "the window back"));
    settle();
    EXPECT_EQ(visible<QMessageBox>(), nullptr);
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
        // both back, the sheet in front and active. The blocked window never takes the focus on the way: a focus
        // bounced on from it to the sheet may reach the window manager after the user has moved on.
        int windowActivations = 0;
        ActivationCount count(windowActivations);
        window->installEventFilter(&count);
        own.studioWindow.bringForward();
        ASSERT_TRUE(waitFor(
            [&] {
                return !wm->isIconic(window->winId()) && !wm->isIconic(sheet->winId()) &&
                    stackedAbove(sheet, window) && wm->activeWindow() == sheet->winId() &&
                    window->windowHandle()->isExposed() && sheet->windowHandle()->isExposed() &&
                    QApplication::activeWindow() == sheet;
            },
            "the window and its sheet back, the sheet in front and active"));
        window->removeEventFilter(&count);
        EXPECT_EQ(windowActivations, 0);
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
    // Active for the window manager and for Qt alike, so that no activation of the sheet is still on its way in.
    ASSERT_TRUE(waitFor([&] { return message->isVisible() && stackedAbove(message, sheet) &&
                                     wm->activeWindow() == message->winId() &&
                                     QApplication::activeWindow() == message; },
                        "the message over the sheet, active"));
    int sheetActivations = 0;
    ActivationCount count(sheetActivations);
    sheet->installEventFilter(&count);
    window->activateWindow(); // a click on the blocked window
    // Qt gives the focus to the blocked window itself, past the window manager; once the manager has seen that, the
    // message takes it back, for the X server and the window manager alike.
    wm->settle();
    ASSERT_TRUE(waitFor([&] { return wm->inputFocus() == message->winId() && wm->activeWindow() == message->winId(); },
                        "the front back on the message"));
    turnMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(wm->activeWindow(), message->winId());
    EXPECT_TRUE(stackedAbove(message, sheet));
    EXPECT_EQ(sheetActivations, 0) << "the sheet never took the front back from the message";
    shot(window, "x11-message-over-sheet");
    ASSERT_TRUE(answerMessageBox("OK"));
    EXPECT_TRUE(waitFor([&] { return wm->activeWindow() == sheet->winId(); }, "the sheet in front again"));
}

// Drops the X server's focus events for one window before Qt hears them, as long as it lives: Qt never tells of the
// window's activation, as when the window manager acts on the focus only after Qt did and drops the dialog's
// activation asked for meanwhile.
struct FocusEventsLost final : QAbstractNativeEventFilter {
    unsigned long window;
    explicit FocusEventsLost(unsigned long lostFor) : window(lostFor)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FocusEventsLost() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        return (event->response_type & 0x7f) == XCB_FOCUS_IN &&
            static_cast<const xcb_focus_in_event_t*>(message)->event == window;
    }
};

TEST_F(StudioSceneX11, TheDialogTakesTheFrontBackWhereTheWindowManagerLeavesTheBlockedWindowActive)
{
    PersistenceBootstrap::postNotice(PersistenceBootstrap::Outcome::movedAside("/tmp/aside/default.store.broken-1", "bad"));
    start();
    QMainWindow* window = openManaged();
    QDialog* notice = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            notice = StudioModals::of(window).front();
            return notice && notice->isVisible() && wm->activeWindow() == notice->winId();
        },
        "the notice in front of the window, active"));

    // The blocked window gets the focus, and only the window manager tells of it.
    FocusEventsLost lost(window->winId());
    wm->focus(window->winId());
    ASSERT_TRUE(waitFor([&] { return wm->inputFocus() == notice->winId() && wm->activeWindow() == notice->winId(); },
                        "the notice back in front, active"));

    ASSERT_TRUE(answerMessageBox("OK"));
    OnboardingView* sheet = scene->sheet();
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible() && wm->activeWindow() == sheet->winId(); },
                        "the sheet in front, active"));

    // A message over the sheet answered before the window manager acts on the focus given to the blocked window:
    // the message's activation finds it gone, and the sheet under it takes the front.
    QMessageBox* message = makeNotice(scene->root(), QStringLiteral("No file manager to show it"), QStringLiteral("x"));
    StudioModals::of(window).present(message);
    ASSERT_TRUE(waitFor([&] { return message->isVisible() && wm->inputFocus() == message->winId() &&
                                     wm->activeWindow() == message->winId(); },
                        "the message over the sheet, active"));
    // Given to the sheet under the message, the focus goes on to the message.
    wm->focus(sheet->winId());
    ASSERT_TRUE(waitFor([&] { return wm->inputFocus() == message->winId() && wm->activeWindow() == message->winId(); },
                        "the message back in front of the sheet, active"));
    wm->focus(window->winId());
    ASSERT_TRUE(answerMessageBox("OK"));
    EXPECT_TRUE(waitFor([&] { return wm->inputFocus() == sheet->winId() && wm->activeWindow() == sheet->winId(); },
                        "the sheet in front again, active"));
}

// A dialog closing while the server's focus is on the window already (the window manager gave it back before Qt
// passed it on to the dialog) brings no FocusIn for the window: Qt is told of it all the same, and takes it active.
TEST_F(StudioSceneX11, TheWindowIsActiveForQtWhereTheServerSendsNoFocusAfterADialogCloses)
{
    startCompleted();
    QMainWindow* window = openManaged();
    QMessageBox* message = makeNotice(scene->root(), QStringLiteral("No file manager to show it"), QStringLiteral("x"));
    StudioModals::of(window).present(message);
    ASSERT_TRUE(inFront(message, window));
    FocusEventsLost lost(window->winId());
    ASSERT_TRUE(answerMessageBox("OK"));
    ASSERT_TRUE(waitFor(
        [&] {
            return visible<QMessageBox>() == nullptr && wm->inputFocus() == window->winId() &&
                wm->activeWindow() == window->winId() && QApplication::activeWindow() == window &&
                QGuiApplication::focusWindow() == window->windowHandle();
        },
        "the window active for the server, the window manager and Qt"));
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
        if (auto* models = scene->root()->findChild<ModelsScreen*>(); models && models->isVisible()) {
            ASSERT_TRUE(waitFor([&] { return models->model().selectedID().has_value(); }, "the models read"));
        }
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

// Every road that would take the Styles screen away asks about an unsaved edit first, and Cancel (or Escape) keeps
// the edit, the screen, the window and the program; Discard drops the edit, Save stores it, and the road goes on.
TEST_F(StudioSceneX11, AnUnsavedStyleEditIsAskedAboutOnEveryRoadOut)
{
    startCompleted();
    QPointer<QMainWindow> window = openManaged();
    ASSERT_TRUE(waitFor([&] { return wm->activeWindow() == window->winId(); }, "the window active"));
    const auto styles = [&] { return scene->root()->findChild<StylesScreen*>(); };
    const auto summary = [&] { return styles()->editor()->parts().summary; };
    // Styles ▸ Email, its description typed into.
    const auto editEmail = [&](const QString& tail) {
        clickRail(StudioScreen::styles);
        ASSERT_TRUE(waitFor([&] { return styles() != nullptr; }, "the Styles screen"));
        clickRow(styles()->listColumn(), styles()->rows(), "Email");
        ASSERT_EQ(styles()->model().selectedStyle()->displayName, "Email");
        click(summary());
        QTest::keyClick(summary(), Qt::Key_End);
        type(summary(), tail);
        settle();
        ASSERT_TRUE(styles()->toolbar().save->isEnabled());
    };
    const auto storedSummary = [&]() -> std::string {
        for (const auto& row : StyleRoster::fetchCustomStyles(app->sharedModelContainer().mainContext()))
            if (row->name() == "Email")
                return row->summary();
        return "";
    };
    editEmail(" today");
    const QString edited = summary()->text();

    // A click on the selected row (putting the keyboard into the list) changes nothing.
    clickRow(styles()->listColumn(), styles()->rows(), "Email");
    EXPECT_EQ(visible<QMessageBox>(), nullptr);
    EXPECT_EQ(summary()->text(), edited);

    struct Road {
        const char* name;
        std::function<void()> take;
        bool escape; // answered with Escape rather than Cancel
    };
    const std::vector<Road> roads{
        {"the rail", [&] { clickRail(StudioScreen::history); }, false},
        {"the Open history chord", [&] { own.studioWindow.open(StudioScreen::history); }, true},
        {"the tray's Settings", [&] { trayRow("Settings\u2026"); }, false},
        {"the window's close button", [&] { wm->close(window->winId()); }, true},
        {"Ctrl+Q", [&] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }, false},
        {"the tray's Quit", [&] { trayRow("Quit Parlane"); }, true},
    };
    bool shown = false;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.take();
        QMessageBox* question = saveQuestion("Email");
        ASSERT_NE(question, nullptr);
        if (!std::exchange(shown, true))
            shot(question, "x11-save-changes-to-a-style");
        if (road.escape)
            QTest::keyClick(question, Qt::Key_Escape);
        else
            ASSERT_TRUE(answerMessageBox("Cancel"));
        ASSERT_TRUE(backAtTheWindow(window));
        // Whatever a road had queued has run by now.
        for (int turn = 0; turn < 5; ++turn)
            settle();
        ASSERT_FALSE(window.isNull()) << "the window stays";
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(app->isQuitting());
        EXPECT_EQ(scene->root()->screen(), StudioScreen::styles);
        EXPECT_EQ(scene->root()->rail()->selection(), StudioScreen::styles);
        ASSERT_NE(styles(), nullptr);
        EXPECT_EQ(summary()->text(), edited) << "the edit stays";
    }
    EXPECT_EQ(storedSummary(), "") << "nothing stored";

    // Ctrl+Q in a dialog over the window asks in front of it, and Cancel leaves both up.
    QMessageBox* notice = makeNotice(scene->root(), QStringLiteral("No file manager to show it"), QStringLiteral("x"));
    StudioModals::of(window).present(notice);
    ASSERT_TRUE(inFront(notice, window));
    QTest::keyClick(notice, Qt::Key_Q, Qt::ControlModifier);
    QMessageBox* question = saveQuestion("Email");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(stackedAbove(question, notice));
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(inFront(notice, window));
    EXPECT_FALSE(app->isQuitting());
    ASSERT_TRUE(answerMessageBox("OK"));
    ASSERT_TRUE(backAtTheWindow(window));
    EXPECT_EQ(summary()->text(), edited);

    // The onboarding sheet's close button, which closes the window with it, asks in front of the sheet.
    app->showOnboarding().set(true);
    ASSERT_TRUE(waitFor([&] { return sheetUp() && wm->activeWindow() == scene->sheet()->winId(); }, "the sheet"));
    wm->close(scene->sheet()->winId());
    question = saveQuestion("Email");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(stackedAbove(question, scene->sheet()));
    ASSERT_TRUE(answerMessageBox("Cancel"));
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(sheetUp());
    app->showOnboarding().set(false);
    ASSERT_TRUE(waitFor([&] { return !sheetUp(); }, "the sheet gone"));
    window->activateWindow(); // a click on it
    ASSERT_TRUE(backAtTheWindow(window));
    EXPECT_EQ(summary()->text(), edited);

    // Discard drops the edit and goes on.
    clickRail(StudioScreen::history);
    ASSERT_NE(saveQuestion("Email"), nullptr);
    ASSERT_TRUE(answerMessageBox("Discard"));
    ASSERT_TRUE(waitFor([&] { return scene->root()->screen() == StudioScreen::history; }, "History"));
    EXPECT_EQ(scene->root()->rail()->selection(), StudioScreen::history);
    EXPECT_EQ(storedSummary(), "");

    // Save stores it, and the window closes.
    editEmail(" soon");
    wm->close(window->winId());
    ASSERT_NE(saveQuestion("Email"), nullptr);
    ASSERT_TRUE(answerMessageBox("Save"));
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }, "the window to close"));
    EXPECT_TRUE(QString::fromStdString(storedSummary()).endsWith(" soon"));

    // Save, and the program quits.
    own.studioWindow.bringForward();
    ASSERT_TRUE(waitFor([&] { return (window = scene->window()) && wm->activeWindow() == window->winId(); },
                        "the window back"));
    editEmail(" now");
    const int code = runMainLoop([&] {
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        if (!saveQuestion("Email") || !answerMessageBox("Save"))
            QCoreApplication::exit(-1);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(app->isQuitting());
    EXPECT_TRUE(QString::fromStdString(storedSummary()).endsWith(" soon now"));
}

// A dictionary entry typed and not saved is asked about as a Style edit is: on a click on another entry, on another
// screen and on closing the window; the entry clicked again changes nothing.
TEST_F(StudioSceneX11, AnUnsavedDictionaryEntryIsAskedAboutBeforeAnotherEntryOrScreen)
{
    startCompleted();
    auto& context = app->sharedModelContainer().mainContext();
    context.insert(std::make_shared<WordReplacement>("git hub", "GitHub", true, false, true));
    context.save();
    QPointer<QMainWindow> window = openManaged();
    ASSERT_TRUE(waitFor([&] { return wm->activeWindow() == window->winId(); }, "the window active"));
    const auto dictionary = [&] { return scene->root()->findChild<DictionaryScreen*>(); };
    const auto typeEntry = [&] {
        clickRail(StudioScreen::dictionary);
        ASSERT_TRUE(waitFor([&] { return dictionary() != nullptr; }, "the Dictionary screen"));
        click(dictionary()->listColumn()->addButton());
        settle();
        type(dictionary()->editor().hears, "kuber netes");
        type(dictionary()->editor().meant, "Kubernetes");
        settle();
    };
    const auto stored = [&](const std::string& meant) {
        const auto all = context.fetch<WordReplacement>();
        return std::ranges::any_of(all, [&](const auto& entry) { return entry->replacementWord() == meant; });
    };
    typeEntry();

    // Its own row clicked changes nothing; another entry and another screen ask, and Escape or Cancel keep it.
    click(dictionary()->unsavedRow());
    settle();
    EXPECT_EQ(visible<QMessageBox>(), nullptr);
    clickRow(dictionary()->listColumn(), dictionary()->rows(), "git hub");
    QMessageBox* question = saveQuestion("Kubernetes");
    ASSERT_NE(question, nullptr);
    shot(question, "x11-save-changes-to-an-entry");
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(backAtTheWindow(window));
    clickRail(StudioScreen::history);
    ASSERT_NE(saveQuestion("Kubernetes"), nullptr);
    ASSERT_TRUE(answerMessageBox("Cancel"));
    settle();
    EXPECT_EQ(scene->root()->screen(), StudioScreen::dictionary);
    EXPECT_EQ(dictionary()->model().selection(), DictionarySelection::draft());
    EXPECT_EQ(dictionary()->editor().hears->text(), "kuber netes");
    EXPECT_EQ(dictionary()->editor().meant->text(), "Kubernetes");

    // Discard drops it and opens the entry clicked; that entry's own edit stays when its row is clicked again.
    clickRow(dictionary()->listColumn(), dictionary()->rows(), "git hub");
    ASSERT_NE(saveQuestion("Kubernetes"), nullptr);
    ASSERT_TRUE(answerMessageBox("Discard"));
    ASSERT_TRUE(dictionary()->model().selectedReplacement());
    EXPECT_EQ(dictionary()->editor().meant->text(), "GitHub");
    EXPECT_FALSE(stored("Kubernetes"));
    type(dictionary()->editor().meant, "!");
    settle();
    clickRow(dictionary()->listColumn(), dictionary()->rows(), "git hub");
    EXPECT_EQ(visible<QMessageBox>(), nullptr);
    EXPECT_EQ(dictionary()->editor().meant->text(), "GitHub!");

    // Save stores it and goes on: to another screen, and out of a closing window.
    clickRail(StudioScreen::history);
    ASSERT_NE(saveQuestion("GitHub"), nullptr);
    ASSERT_TRUE(answerMessageBox("Save"));
    ASSERT_TRUE(waitFor([&] { return scene->root()->screen() == StudioScreen::history; }, "History"));
    EXPECT_TRUE(stored("GitHub!"));
    typeEntry();
    wm->close(window->winId());
    ASSERT_NE(saveQuestion("Kubernetes"), nullptr);
    ASSERT_TRUE(answerMessageBox("Save"));
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }, "the window to close"));
    EXPECT_TRUE(stored("Kubernetes"));
}

} // namespace
} // namespace parlane
