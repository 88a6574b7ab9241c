#include "StudioSceneFixture.h"

#include "kit/Question.h"
#include "kit/WorkArea.h"
#include "studio/StudioModals.h"
#include "support/FileFixture.h"
#include "support/MainLoop.h"
#include "model/PersistenceBootstrap.h"
#include "platform/async/CancellationError.h"
#include "platform/async/TaskHandle.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/SystemSettings.h"
#include "studio/StudioScene.h"

#include "app/BehaviorSettings.h"
#include "app/ParlaneApp.h"
#include "app/SoftwareUpdates.h"
#include "app/StudioWindow.h"
#include "app/views/MenuBarItem.h"
#include "app/views/OnboardingView.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "model/LaunchNotice.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/async/NotificationCenter.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Folders.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/updates/UpdateChecker.h"
#include "kit/Appearance.h"
#include "kit/StudioPalette.h"
#include "support/dictation/TakePanelDouble.h"
#include "support/model/QueuedLaunchNotices.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QCloseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

// A menu's rows as strings, each separator as "-", so a whole menu compares with one vector: the
// application menu reads as five rows, two of them separators.
std::vector<std::string> titles(const QMenu& menu)
{
    std::vector<std::string> rows;
    for (const QAction* action : menu.actions())
        rows.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return rows;
}

// An empty subclass so that the TEST_F cases below have a suite name of their own over the
// fixture.
class StudioSceneTest : public StudioSceneFixture {};

// The visible message boxes titled `title`.
std::vector<QMessageBox*> boxesTitled(const QString& title)
{
    // Matches the box's main text(), not its window title, unlike takeRunningNotices below.
    std::vector<QMessageBox*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == title)
            found.push_back(box);
    return found;
}

// The visible "still running" notices, closed once counted; each names the dictation chord of `kit`.
int takeRunningNotices(platform::HotKeyKit& kit)
{
    // Every match is closed once its checks run, so a second call later in the same test counts
    // only notices shown since the first call.
    int found = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->windowTitle() == QStringLiteral("Parlane is still running")) {
            ++found;
            shot(box, "studio-running-on-notice");
            // Each notice must name both ways back: the Ctrl+Q quit key and the current
            // start-dictation chord as the kit labels it.
            EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Ctrl+Q"))) << box->informativeText().toStdString();
            EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(startDictationShortcutLabel(kit))));
            box->close();
        }
    }
    return found;
}

// One pass over the window as it first opens: its size and minimum, its screen, its menu, and the
// onboarding sheet that a fresh store raises.
TEST_F(StudioSceneTest, WindowOpensOnHistoryWithItsMenuAndTheChainRaisesTheSheet)
{
    start();
    QMainWindow* window = open();
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(window->windowTitle(), "");
    EXPECT_EQ(window->size(), QSize(920, 760));
    // A size below the minimum is asked for; the checks below expect the window to stay at least
    // 920 wide and its central widget at least 620 tall.
    window->resize(400, 300);
    settle();
    EXPECT_GE(window->width(), 920);
    EXPECT_GE(window->centralWidget()->height(), 620);
    ASSERT_NE(scene->root(), nullptr);
    EXPECT_EQ(scene->root()->screen(), StudioScreen::history);
    // The window is also registered where own.studioWindow can find it, which later tests rely on
    // to bring it forward.
    EXPECT_TRUE(own.studioWindow.find());

    EXPECT_EQ(window->menuBar()->actions().front()->text(), "&Parlane") << "shown as Parlane, P underlined: Alt+P";
    EXPECT_EQ(titles(appMenu()), (std::vector<std::string>{"Check for Updates\u2026", "-", "Reset Onboarding\u2026",
                                                           "-", "Quit Parlane"}));
    EXPECT_FALSE(scene->checkForUpdatesAction()->isEnabled()) << "no updater on a test host";
    EXPECT_EQ(scene->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // A fresh store: the chain made the row and raised the sheet over the window.
    EXPECT_EQ(app->sharedModelContainer().mainContext().fetchCount<UserPreferences>(), 1);
    // No preferences were given to start(), so the chain made a row and asked for onboarding.
    EXPECT_TRUE(app->showOnboarding().get());
    ASSERT_TRUE(sheetUp());
    EXPECT_EQ(scene->sheet()->parentWidget(), window);
    // Back to the opening size before the picture, so the shot shows the window as it opens.
    window->resize(920, 760);
    settle();
    shot(window, "studio-scene-with-sheet");

    // The sheet going clears the flag; setting the flag brings it back, clearing it dismisses it.
    app->showOnboarding().set(false);
    settle();
    EXPECT_FALSE(sheetUp());
    // The notification reaches the open window's scene and sets the flag again; a later test shows
    // that with no window it has no receiver.
    platform::NotificationCenter::defaultCenter().post(kOpenOnboarding);
    settle();
    EXPECT_TRUE(sheetUp());
}

// The sheet's placement is checked when it opens, after the window moves, and after the sheet is
// brought back.
TEST_F(StudioSceneTest, TheSheetIsTransientForTheWindowAndStaysCentredOnIt)
{
    start();
    QMainWindow* window = open();
    ASSERT_TRUE(sheetUp());
    OnboardingView* sheet = scene->sheet();
    ASSERT_NE(sheet->windowHandle(), nullptr);
    EXPECT_EQ(sheet->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Centred on the window on each axis, as far as the work area allows: this screen is smaller than the window.
    auto centred = [&] {
        // The work area shrunk by the sheet's frame, so the sheet's frameless geometry is compared
        // with the room its frame leaves inside the screen.
        const QRect area = WorkArea::of(window).marginsRemoved(WorkArea::frameOf(sheet));
        const QRect placed = sheet->geometry();
        const QPoint offset = placed.center() - window->geometry().center();
        // Centred across when the centres differ by at most one pixel, or when the sheet is pinned
        // to the left or right edge of that room; a sheet at centre x 501 over a window at 500
        // passes.
        const bool across = std::abs(offset.x()) <= 1 || placed.left() == area.left() || placed.right() == area.right();
        const bool down = std::abs(offset.y()) <= 1 || placed.top() == area.top() || placed.bottom() == area.bottom();
        return across && down && area.contains(placed);
    };
    EXPECT_TRUE(centred());

    // The window manager places the window after the sheet opened, or the person moves it: the sheet follows.
    window->move(window->pos() + QPoint(137, 59));
    settle();
    EXPECT_TRUE(centred());

    // Brought back (as Reset Onboarding does): the same placement.
    app->showOnboarding().set(false);
    settle();
    window->move(window->pos() - QPoint(61, 23));
    settle();
    app->showOnboarding().set(true);
    settle();
    ASSERT_TRUE(sheetUp());
    // Fetched again rather than reusing the earlier pointer, so the checks apply to the sheet the
    // scene shows now.
    sheet = scene->sheet();
    EXPECT_EQ(sheet->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_TRUE(centred());
}

TEST_F(StudioSceneTest, TheMenuStripAndItsMenuFollowTheAppearance)
{
    start();
    QMainWindow* window = open();
    // The sheet is taken down first, so the menu pops up over the window alone.
    app->showOnboarding().set(false);
    settle();
    // Dark comes back after light, so the palettes are checked to follow a change in each
    // direction, not only the first.
    for (const Appearance appearance : {Appearance::dark, Appearance::light, Appearance::dark}) {
        const char* name = appearance == Appearance::dark ? "dark" : "light";
        SCOPED_TRACE(name);
        // The variable holds only for this round; refresh follows so the strip and menu can pick
        // it up before the checks.
        ScopedEnv env("PARLANE_APPEARANCE", name);
        StudioAppearance::refresh();
        window->menuBar()->repaint();
        appMenu().popup(window->mapToGlobal(QPoint(0, 0)));
        settle();
        for (QWidget* strip : {static_cast<QWidget*>(window->menuBar()), static_cast<QWidget*>(&appMenu())}) {
            // The menu bar and its popped-up menu must both carry the studio's surface and ink
            // colours for the appearance in force.
            EXPECT_EQ(strip->palette().color(QPalette::Window), StudioPalette::surface5.resolve(appearance));
            EXPECT_EQ(strip->palette().color(QPalette::ButtonText), StudioPalette::ink2.resolve(appearance));
        }
        if (appearance == Appearance::dark)
            shot(window, "studio-scene-menu-dark");
        appMenu().hide();
    }
    // Run once more after the last round's variable is gone, so the appearance is read again
    // without it and does not carry into later tests.
    StudioAppearance::refresh();
}

TEST_F(StudioSceneTest, ClosingAndReopeningRunsTheChainAgain)
{
    // A chosen speech model, so the chain raises no sheet and warms the model up instead.
    start([](UserPreferences& row) { row.setSelectedSTTModelID("parakeet-tdt-0.6b-v3"); });
    QPointer<QMainWindow> first = open();
    EXPECT_FALSE(sheetUp());
    // The warm-up waits on the test clock; one second on, the fixture's prewarmLocal has recorded
    // exactly one id.
    clock().advance(1.0);
    EXPECT_EQ(prewarmed.size(), 1u);
    shot(first, "studio-scene-history");

    closeWindow();
    // The window was made with WA_DeleteOnClose, so the guarded pointer is null after the close.
    EXPECT_TRUE(first.isNull()) << "deleted when closed";
    EXPECT_FALSE(own.studioWindow.find());
    platform::NotificationCenter::defaultCenter().post(kOpenOnboarding);
    // With no window there is no scene receiver, so posting kOpenOnboarding leaves the flag unset.
    EXPECT_FALSE(app->showOnboarding().get()) << "no window, no receiver";

    open();
    clock().advance(1.0);
    // Reopening runs the chain again, so the recorded warm-ups grow to two.
    EXPECT_EQ(prewarmed.size(), 2u) << "a second warm-up";
}

TEST_F(StudioSceneTest, WithoutATrayHostClosingTheWindowSaysOnceHowToGetBackAndQuit)
{
    start([](UserPreferences& row) { row.setSelectedSTTModelID("parakeet-tdt-0.6b-v3"); });
    open();
    // trayAvailable returns this flag at the moment of the close, so this close is checked with a
    // tray host present.
    trayHost = true;
    closeWindow();
    EXPECT_EQ(takeRunningNotices(kit), 0) << "the tray item is the way back";
    // No notice was shown, so the once-only key stays unset and the next trayless close still
    // shows it.
    EXPECT_FALSE(defaults.boolForKey(kRunningOnNoticeShownKey));

    trayHost = false;
    open();
    closeWindow();
    ASSERT_FALSE(startDictationShortcutLabel(kit).empty()) << "the notice names the chord";
    EXPECT_EQ(takeRunningNotices(kit), 1);
    // Showing the notice sets the key in the user defaults; the third close below finds it set and
    // stays quiet.
    EXPECT_TRUE(defaults.boolForKey(kRunningOnNoticeShownKey));
    settle();

    open();
    closeWindow();
    EXPECT_EQ(takeRunningNotices(kit), 0) << "once only";
}

TEST_F(StudioSceneTest, WhereNoSpeechEngineRunsTheRunningOnNoticeSaysSoInsteadOfInvitingTheChord)
{
    // Onboarding is complete but no model is chosen, so the notice must take the no-engine wording
    // instead of naming the chord.
    start([](UserPreferences& row) { row.setOnboardingCompleted(true); }); // no engine chosen, and none runs here
    open();
    closeWindow();
    // The texts are collected instead of counted, so the whole sentence can be compared; each box
    // is closed as it is read.
    QStringList notices;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->windowTitle() == QStringLiteral("Parlane is still running")) {
            notices << box->informativeText();
            shot(box, "studio-running-on-notice-no-engine");
            box->close();
        }
    }
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0],
              "Parlane keeps running without a window, so your key binds still work. No speech engine runs "
              "on this computer, so dictation can't start; polishing, Styles, the dictionary and history "
              "still work. To get this window back, start Parlane again. To quit, press Ctrl+Q here, or start "
              "Parlane again and press Ctrl+Q in its window.");
}

TEST_F(StudioSceneTest, WithoutATrayHostTheRunningOnNoticeTakesCtrlQ)
{
    start([](UserPreferences& row) { row.setOnboardingCompleted(true); });
    open();
    closeWindow();
    // With onboarding complete and no tray host, closing the window leaves exactly this notice
    // open.
    const auto notices = boxesTitled(QStringLiteral("Parlane is still running"));
    ASSERT_EQ(notices.size(), 1u);
    QPointer<QMessageBox> notice = notices[0];
    notice->activateWindow();
    settle();
    // Ctrl+Q is sent to the notice inside a main loop; the loop's exit code 0 and isQuitting show
    // the key quit the application.
    const int code = runMainLoop([&] { QTest::keyClick(notice, Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(app->isQuitting()) << "no window is left to press it in";
    // Quitting may have deleted the notice already, so it is closed only if the guarded pointer
    // still holds it.
    if (notice)
        notice->close();
}

TEST_F(StudioSceneTest, AStartUpNoticeClosedWithItsWindowComesBackWithItUntilAnswered)
{
    // A moved-aside store outcome is posted before start(), so the launch notice is already queued
    // when the first window opens.
    PersistenceBootstrap::postNotice(PersistenceBootstrap::Outcome::movedAside("/tmp/aside/default.store.broken-1", "bad"));
    start([](UserPreferences& row) { row.setOnboardingCompleted(true); });
    // With a tray host the close raises no "still running" notice, so every box with this title is
    // the launch notice.
    trayHost = true; // no "still running" notice beside it
    const QString title = QStringLiteral("Your history file couldn't be opened");
    open();
    ASSERT_EQ(boxesTitled(title).size(), 1u);

    // Twice: the window's close and its coming back do not wear the notice out.
    for (int round = 0; round < 2; ++round) {
        closeWindow();
        EXPECT_EQ(scene->window(), nullptr);
        EXPECT_TRUE(boxesTitled(title).empty());
        own.studioWindow.bringForward();
        settle();
        ASSERT_NE(scene->window(), nullptr);
        const auto back = boxesTitled(title);
        ASSERT_EQ(back.size(), 1u) << "round " << round;
        // The notice shown again is at the front of the window's modal queue.
        EXPECT_EQ(StudioModals::of(scene->window()).front(), back[0]);
    }
    shot(scene->window(), "studio-notice-back-with-the-window");

    // Answered, it is gone for good.
    ASSERT_TRUE(answerMessageBox("OK"));
    closeWindow();
    own.studioWindow.bringForward();
    settle();
    EXPECT_TRUE(boxesTitled(title).empty());
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
}

TEST_F(StudioSceneTest, AMovedAsideHistorysNoticeComesBackAtEachStartUntilAnswered)
{
    // A file of 8192 'x' bytes where the store lives; the test expects each start to report that
    // the history file couldn't be opened.
    parlane::testing::writeFile(appLibrary / "Application Support/default.store", std::string(8192, 'x'));
    trayHost = true;
    const QString title = QStringLiteral("Your history file couldn't be opened");
    // Ends the run as a new process would see it: the scene goes before the application it refers
    // to, and queued launch notices are cleared, so any notice at the next start has to come from
    // what was persisted.
    const auto quit = [this] {
        scene.reset();
        app.reset();
        parlane::testing::clearLaunchNotices(); // a new process
    };
    // Closed with its window and the program quit, twice: each next start tells it again.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        if (run == 0)
            start([](UserPreferences& row) { row.setOnboardingCompleted(true); });
        else
            start();
        open();
        ASSERT_EQ(boxesTitled(title).size(), 1u);
        if (run < 2) {
            closeWindow();
            quit();
        }
    }
    shot(boxesTitled(title).front(), "studio-moved-aside-notice-at-the-next-start");
    ASSERT_TRUE(answerMessageBox("OK"));
    // Answering clears kUnansweredMovedAsideStoreKey from the defaults, the record that brought
    // the notice back at each start.
    EXPECT_FALSE(defaults.object(kUnansweredMovedAsideStoreKey));
    quit();

    // A fourth start with the key gone must show no notice.
    start();
    open();
    EXPECT_TRUE(boxesTitled(title).empty()) << "answered at an earlier start";
}

TEST_F(StudioSceneTest, ResetOnboardingAsksFirstThenOpensTheWindowWithTheSheet)
{
    start([](UserPreferences& row) {
        row.setOnboardingCompleted(true);
        row.setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    });
    open();
    closeWindow();

    // The window's menu went with it: the command itself.
    confirmReset = false;
    // Called directly because the window, and the menu holding the command, were closed with it;
    // confirmReset false stands for Cancel.
    scene->resetOnboarding();
    settle();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(scene->window(), nullptr) << "Cancel opens no window";
    // Cancel leaves the completed flag as the store had it.
    EXPECT_TRUE(fetchPreferences(app->sharedModelContainer())->onboardingCompleted());

    confirmReset = true;
    scene->resetOnboarding();
    settle();
    EXPECT_EQ(questions, 2);
    ASSERT_NE(scene->window(), nullptr);
    EXPECT_TRUE(scene->window()->isVisible());
    EXPECT_FALSE(fetchPreferences(app->sharedModelContainer())->onboardingCompleted());
    // No pending changes after the reset, so the cleared flag was saved and not only set.
    EXPECT_FALSE(app->sharedModelContainer().mainContext().hasChanges()) << "saved";
    EXPECT_TRUE(sheetUp());

    // From the open window's menu: the same question, and the sheet stays up.
    scene->resetOnboardingAction()->trigger();
    settle();
    EXPECT_EQ(questions, 3);
    EXPECT_TRUE(sheetUp());
}

TEST_F(StudioSceneTest, MenuBarItemFollowsTheChainAndItsSettingsOpenAWindowOnModels)
{
    start([](UserPreferences& row) {
        row.setOnboardingCompleted(true);
        row.setShowInMenuBar(false);
    });
    // The guard below calls sync(nullptr) again when the test leaves, including on an early ASSERT
    // return.
    BehaviorSettings& behaviors = app->behaviors();
    struct ShownAgain {
        BehaviorSettings& behaviors;
        ~ShownAgain() { behaviors.sync(nullptr); }
    } shownAgain{behaviors};
    behaviors.sync(nullptr);
    MenuBarMenuContent::Services services;
    services.isTrusted = [] { return true; };
    MenuBarItem item(MenuBarMenuContent(
                         app->sharedModelContainer(), own.studioWindow, [this] { scene->openWindow(); }, services),
                     behaviors);
    // The item is inserted before any window opens, although the preferences say not to show it in
    // the menu bar.
    EXPECT_TRUE(item.isInserted());

    // The chain mirrors the switch: the item goes, the window and the key binds stay.
    open();
    // Opening the window runs the chain, which applies the switch: the item is taken out while the
    // window and every key bind stay connected.
    EXPECT_FALSE(item.isInserted());
    EXPECT_TRUE(scene->window()->isVisible());
    EXPECT_EQ(app->keyBinds().connections.size(), KeyBind::all().size());

    closeWindow();
    ASSERT_EQ(scene->window(), nullptr);
    // Rebuilt after the window closed so the menu's rows are current before Settings is searched
    // for by its text.
    item.rebuild();
    QAction* settings = nullptr;
    for (QAction* action : item.menu()->actions())
        if (action->text() == QStringLiteral("Settings\u2026"))
            settings = action;
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    settle();
    ASSERT_NE(scene->window(), nullptr);
    EXPECT_TRUE(scene->window()->isVisible());
    // Settings opens a new window on the Models screen.
    EXPECT_EQ(scene->root()->screen(), StudioScreen::models);
}

TEST_F(StudioSceneTest, CtrlQQuitsFromTheSheetAndTheQuitAwaitsTheWorkUnderWay)
{
    start();
    open();
    ASSERT_TRUE(sheetUp());
    bool workEnded = false;
    // Work of the application's, kept in its task scope as the services keep theirs.
    const auto work = own.tasks.start([&](std::stop_token stop) -> QCoro::Task<void> {
        try {
            co_await clock().sleep(60.0, stop);
        } catch (const platform::CancellationError&) {
        }
        workEnded = true;
    });
    scene->sheet()->activateWindow();
    settle();
    const int code = runMainLoop([&] { QTest::keyClick(scene->sheet(), Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(app->isQuitting());
    // The main loop returned only after the coroutine set workEnded, so the quit waited for the
    // work it cancelled.
    EXPECT_TRUE(workEnded) << "the loop ended only once the work had";
}

TEST_F(StudioSceneTest, AStartUpNoticeComesFirstThenTheSheetOneAtATimeInFrontOfTheWindow)
{
    PersistenceBootstrap::postNotice(PersistenceBootstrap::Outcome::movedAside("/tmp/aside/default.store.broken-1", "bad"));
    start();
    QMainWindow* window = open();
    const QString noticeTitle = QStringLiteral("Your history file couldn't be opened");
    auto notices = boxesTitled(noticeTitle);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(app->showOnboarding().get());
    ASSERT_NE(scene->sheet(), nullptr);
    // The sheet already exists but stays hidden while the launch notice is shown.
    EXPECT_FALSE(scene->sheet()->isVisible()) << "the sheet waits for the notice";
    EXPECT_EQ(StudioModals::of(window).front(), notices[0]);
    EXPECT_EQ(notices[0]->windowHandle()->transientParent(), window->windowHandle());
    shot(window, "studio-scene-notice-before-sheet");

    // A message the notice leads to (no file manager) as it goes comes before the sheet, which still waits.
    QMessageBox* message = makeNotice(scene->root(), QStringLiteral("No file manager to show it"), QStringLiteral("x"));
    // When the notice finishes, a follow-up message is presented in the window's modal queue; it
    // must come before the sheet.
    QObject::connect(notices[0], &QDialog::finished, [&] { StudioModals::of(window).present(message); });
    ASSERT_TRUE(answerMessageBox("OK"));
    settle();
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(scene->sheet()->isVisible());
    // Answering the follow-up leaves nothing ahead of the sheet, so the sheet shows and moves to
    // the front of the queue.
    ASSERT_TRUE(answerMessageBox("OK"));
    ASSERT_TRUE(sheetUp());
    EXPECT_EQ(StudioModals::of(window).front(), scene->sheet());

    // One that comes while the sheet is up opens over the sheet, never beside it.
    QMessageBox* over = makeNotice(scene->root(), QStringLiteral("No file manager to show it"), QStringLiteral("y"));
    StudioModals::of(window).present(over);
    settle();
    EXPECT_TRUE(over->isVisible());
    // A message presented while the sheet is up is parented to the sheet and transient for it, so
    // it opens over the sheet.
    EXPECT_EQ(over->parentWidget(), scene->sheet());
    EXPECT_EQ(over->windowHandle()->transientParent(), scene->sheet()->windowHandle());
    EXPECT_TRUE(sheetUp());
    shot(window, "studio-scene-message-over-sheet");
    ASSERT_TRUE(answerMessageBox("OK"));
    EXPECT_TRUE(sheetUp());
}

TEST_F(StudioSceneTest, TheSheetsCloseButtonClosesTheWindowWithItAndAnyOpeningBringsBoth)
{
    start();
    QPointer<QMainWindow> first = open();
    ASSERT_TRUE(sheetUp());
    // The close event is sent straight to the sheet, as its title-bar button would send it.
    QCloseEvent close;
    QApplication::sendEvent(scene->sheet(), &close);
    settle();
    EXPECT_TRUE(first.isNull()) << "the window went, with its sheet";
    // Closing does not complete onboarding, so the flag stays set for the next opening.
    EXPECT_TRUE(app->showOnboarding().get()) << "onboarding is not complete";
    EXPECT_FALSE(fetchPreferences(app->sharedModelContainer())->onboardingCompleted());

    // The menu-bar item's "Open Parlane", a second start, a key bind: the window comes back with the sheet on it.
    own.studioWindow.bringForward();
    settle();
    ASSERT_NE(scene->window(), nullptr);
    EXPECT_TRUE(scene->window()->isVisible());
    ASSERT_TRUE(sheetUp());
    EXPECT_EQ(scene->sheet()->parentWidget(), scene->window());

    // Minimised on its own (a window manager may offer that), it comes back at once: the window it blocks is never
    // left without it.
    scene->sheet()->showMinimized();
    settle();
    EXPECT_FALSE(scene->sheet()->isMinimized());
    EXPECT_TRUE(sheetUp());
    // Minimised with its window, it stays so until the window comes back.
    scene->window()->showMinimized();
    scene->sheet()->showMinimized();
    settle();
    EXPECT_TRUE(scene->sheet()->isMinimized());
    own.studioWindow.bringForward();
    settle();
    EXPECT_FALSE(scene->window()->isMinimized());
    EXPECT_FALSE(scene->sheet()->isMinimized());
    EXPECT_TRUE(sheetUp());
}

} // namespace
} // namespace parlane
