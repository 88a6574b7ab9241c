#include "support/app/OwnAppServices.h"
#include "support/dictation/OwnHotKeyKit.h"
#include "model/LaunchNotice.h"
#include "support/model/QueuedLaunchNotices.h"
#include "platform/async/NotificationCenter.h"
#include "support/app/QuietUpdates.h"
#include "studio/CaptureDeck.h"
#include "studio/IconRail.h"
#include "studio/MainView.h"
#include "studio/StudioWindowTracker.h"
#include "kit/StudioPalette.h"
#include "kit/TabOrder.h"
#include "studio/screens/AcknowledgementsScreen.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/PermissionBanner.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/KeyBindsScreen.h"
#include "widgets/AccessibleTree.h"
#include "widgets/TextFit.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace parlane {
namespace {

using namespace parlane::testing;

class MainViewTest : public WidgetTest {
protected:
    MainViewTest() { parlane::testing::clearLaunchNotices(); }
    ~MainViewTest() override
    {
        windows.clear();
        parlane::testing::clearLaunchNotices();
    }

    MainView::Services services()
    {
        MainView::Services s;
        s.openWindow = [this] { openWindow(); };
        s.deck.displayName = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
        s.defaults = &hotKeys.defaults;
        s.licenseTexts = &own.licenseTexts;
        return s;
    }

    // What the scene does for the window "main": a new window with a new root, tracked as the studio window.
    MainView* openWindow()
    {
        ++opened;
        auto window = std::make_unique<MainView>(container(), own.appServices(), services());
        MainView* view = window.get();
        tracker.track(view);
        windows.push_back(std::move(window));
        showAt(view, {1100, 720});
        return view;
    }

    void post(QVariantMap userInfo)
    {
        platform::NotificationCenter::defaultCenter().post(kShowStudioScreen, std::move(userInfo));
        settle();
    }

    QuietUpdates quietUpdates;
    OwnHotKeyKit hotKeys;
    OwnAppServices own{{library(), library() / "Application Support", resources()},
                       clock(),
                       hotKeys.kit,
                       quietUpdates.updates};
    StudioWindowTracker tracker{own.studioWindow};
    std::vector<std::unique_ptr<MainView>> windows;
    int opened = 0;
};

TEST_F(MainViewTest, TheRailShowsSevenScreensAndMarksOnlyTheSelectedOne)
{
    MainView* view = openWindow();
    IconRail* rail = view->rail();
    const QStringList symbols{"list.bullet", "paragraphsign",   "cube", "character.book.closed", "gearshape",
                              "keyboard",    "text.book.closed"};
    const QStringList titles{"History", "Styles", "Models", "Dictionary", "Behaviors", "Key Binds", "Acknowledgements"};
    ASSERT_EQ(rail->icons().size(), 7u);
    int previousTop = -1;
    for (std::size_t i = 0; i < 7; ++i) {
        RailIcon* icon = rail->icons()[i];
        EXPECT_EQ(icon->symbol(), symbols[i]);
        EXPECT_EQ(tooltipOf(icon), titles[i]);
        EXPECT_EQ(icon->accessibleName(), titles[i]);
        EXPECT_GT(icon->y(), previousTop);
        previousTop = icon->y();
        EXPECT_EQ(rail->markOpacity(icon->screen()), i == 0 ? 1.0 : 0.0);
    }
    EXPECT_EQ(rail->icons()[0]->y(), 14);
    EXPECT_EQ(rail->markRect(StudioScreen::history).left(), 0);
    EXPECT_EQ(rail->markRect(StudioScreen::history).size(), QSize(2, 18));
    // The mark is drawn at the rail's left edge, level with the icon.
    const QRect mark = rail->markRect(StudioScreen::history);
    EXPECT_EQ(pixelAt(rail, mark.center()), StudioPalette::accent.on(rail));

    for (int width : {920, 1600}) {
        view->resize(width, 720);
        settle();
        EXPECT_EQ(rail->width(), 58);
        EXPECT_EQ(rail->y(), view->deck()->height());
        EXPECT_EQ(rail->height(), view->height() - view->deck()->height());
    }

    RailIcon* styles = rail->icon(StudioScreen::styles);
    RailIcon* history = rail->icon(StudioScreen::history);
    EXPECT_EQ(styles->symbolColor(), StudioPalette::ink3.on(styles));
    EXPECT_EQ(styles->backgroundColor().alpha(), 0);
    hover(styles);
    EXPECT_EQ(styles->symbolColor(), StudioPalette::ink2.on(styles));
    EXPECT_EQ(styles->backgroundColor(), StudioPalette::surface9.on(styles));
    unhover(styles);
    hover(history);
    EXPECT_EQ(history->symbolColor(), StudioPalette::accentText.on(history));
    EXPECT_EQ(history->backgroundColor(), StudioPalette::accentFill.on(history));
    unhover(history);

    click(rail->icon(StudioScreen::models));
    EXPECT_EQ(view->screen(), StudioScreen::models);
    EXPECT_EQ(rail->markOpacity(StudioScreen::models), 1.0);
    EXPECT_EQ(rail->markOpacity(StudioScreen::history), 0.0);
}

TEST_F(MainViewTest, TheDeckIsFullOnlyOnHistoryAndTheWindowKeepsItsMinimum)
{
    MainView* view = openWindow();
    EXPECT_EQ(view->screen(), StudioScreen::history);
    EXPECT_EQ(view->deck()->height(), 104);
    view->setScreen(StudioScreen::styles);
    settle();
    EXPECT_EQ(view->deck()->height(), 40);
    view->setScreen(StudioScreen::history);
    settle();
    EXPECT_EQ(view->deck()->height(), 104);
    view->resize(600, 400);
    settle();
    EXPECT_EQ(view->size(), QSize(920, 620));
}

TEST_F(MainViewTest, OnlyAnExactTitleUnderScreenSelectsAScreen)
{
    MainView* view = openWindow();
    post({{"screen", "Key Binds"}});
    EXPECT_EQ(view->screen(), StudioScreen::keyBinds);
    const std::vector<QVariantMap> ignored{
        {{"screen", "KeyBinds"}}, {{"screen", "key binds"}}, {{"screen", ""}},
        {{"screen", 3}},          {{"screens", "Models"}},   {},
    };
    for (const auto& userInfo : ignored) {
        post(userInfo);
        EXPECT_EQ(view->screen(), StudioScreen::keyBinds);
    }
}

TEST_F(MainViewTest, AcknowledgementsOpenOnTheEntryAskedFor)
{
    MainView* view = openWindow();
    post({{"screen", "Acknowledgements"}, {"entry", "qwen3-4b-q4km"}});
    auto* credits = qobject_cast<AcknowledgementsScreen*>(view->screenView());
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->model().selectedID(), "qwen3-4b-q4km");
    // Already showing: it moves to the entry.
    post({{"screen", "Acknowledgements"}, {"entry", "parakeet-tdt-0.6b-v3"}});
    EXPECT_EQ(credits, view->screenView());
    EXPECT_EQ(credits->model().selectedID(), "parakeet-tdt-0.6b-v3");
}

// Whatever road leads from a screen to another, a keyboard focus that went with the screen it left lands in the
// screen shown, where Tab from outside enters it: letters and arrows reach it and Tab goes on from there. A focus
// the switch leaves in place, on the rail clicked or pressed by keys, stays there.
TEST_F(MainViewTest, AFocusThatWentWithTheScreenItLeftLandsInTheScreenShown)
{
    MainView* view = openWindow();
    activate(view);
    struct Road {
        const char* name;
        StudioScreen from;
        std::function<void()> take;
        StudioScreen to;
        bool onTheRail;
    };
    const Road roads[] = {
        {"the show-screen notification", StudioScreen::dictionary,
         [&] { post({{"screen", "Behaviors"}}); }, StudioScreen::behaviors, false},
        {"a click on the rail", StudioScreen::behaviors, [&] { click(view->rail()->icon(StudioScreen::keyBinds)); },
         StudioScreen::keyBinds, true},
        {"the rail by keys", StudioScreen::dictionary,
         [&] {
             RailIcon* icon = view->rail()->icon(StudioScreen::behaviors);
             icon->setFocus(Qt::TabFocusReason);
             QTest::keyClick(icon, Qt::Key_Return);
             settle();
         },
         StudioScreen::behaviors, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        view->setScreen(road.from);
        settle();
        QWidget* inside = firstTabStop(view->screenView());
        ASSERT_NE(inside, nullptr);
        inside->setFocus(Qt::TabFocusReason);
        road.take();
        ASSERT_EQ(view->screen(), road.to);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "the focus nowhere";
        if (road.onTheRail) {
            EXPECT_EQ(focus, view->rail()->icon(road.to));
        } else {
            EXPECT_EQ(focus, firstTabStop(view->screenView())) << focus->metaObject()->className();
            EXPECT_TRUE(view->screenView()->isAncestorOf(tab())) << "Tab left the screen";
        }
    }
}

TEST_F(MainViewTest, EveryScreenStartsAfreshWhenSelected)
{
    MainView* view = openWindow();
    view->setScreen(StudioScreen::dictionary);
    settle();
    auto* dictionary = qobject_cast<DictionaryScreen*>(view->screenView());
    ASSERT_NE(dictionary, nullptr);
    ReplacementDraft half;
    half.hears = "teh";
    dictionary->model().setDraft(half);
    dictionary->model().setSearch("te");
    view->setScreen(StudioScreen::styles);
    view->setScreen(StudioScreen::dictionary);
    settle();
    dictionary = qobject_cast<DictionaryScreen*>(view->screenView());
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->model().draft().hears, "");
    EXPECT_EQ(dictionary->model().search(), "");

    view->setScreen(StudioScreen::keyBinds);
    settle();
    auto* keyBinds = qobject_cast<KeyBindsScreen*>(view->screenView());
    ASSERT_NE(keyBinds, nullptr);
    EXPECT_EQ(keyBinds->model().group(), KeyBindsScreenModel::groups().front());

    // Before its first permission check the Behaviors screen assumes both permissions and shows no banner.
    view->hide();
    view->setScreen(StudioScreen::behaviors);
    auto* behaviors = qobject_cast<BehaviorsScreen*>(view->screenView());
    ASSERT_NE(behaviors, nullptr);
    EXPECT_TRUE(behaviors->model().hasMicrophonePermission());
    EXPECT_TRUE(behaviors->model().hasAccessibilityPermission());
    EXPECT_FALSE(behaviors->microphoneBanner()->isVisibleTo(view));
    EXPECT_FALSE(behaviors->accessibilityBanner()->isVisibleTo(view));
}

TEST_F(MainViewTest, OpeningAScreenWithNoWindowStartsTheNewWindowOnIt)
{
    // The root of an earlier window left its opener behind, then the window closed.
    MainView* first = openWindow();
    first->hide();
    settle();
    own.studioWindow.open(StudioScreen::models);
    settle();
    ASSERT_EQ(opened, 2);
    EXPECT_EQ(windows.back()->screen(), StudioScreen::models);
    EXPECT_EQ(own.studioWindow.pendingScreen(), std::nullopt);
}

TEST_F(MainViewTest, OpeningAScreenWithAWindowRaisesItAndSelectsOneTurnLater)
{
    MainView* view = openWindow();
    QWidget other;
    showAt(&other, {300, 200});
    other.raise();
    own.studioWindow.open(StudioScreen::models);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(own.studioWindow.pendingScreen(), std::nullopt);
    EXPECT_EQ(view->screen(), StudioScreen::history);
    settle();
    EXPECT_EQ(view->screen(), StudioScreen::models);
    own.studioWindow.open(StudioScreen::styles);
    own.studioWindow.open(StudioScreen::behaviors);
    settle();
    EXPECT_EQ(view->screen(), StudioScreen::behaviors);
}

TEST_F(MainViewTest, WithoutAWindowOrOpenerTheNextRootStartsOnThePendingScreen)
{
    own.studioWindow.open(StudioScreen::models);
    settle();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(own.studioWindow.pendingScreen(), StudioScreen::models);
    MainView* view = openWindow();
    EXPECT_EQ(view->screen(), StudioScreen::models);
    EXPECT_EQ(own.studioWindow.pendingScreen(), std::nullopt);
}

TEST_F(MainViewTest, AQueuedStartUpNoticeShowsWhenTheRootComesOnScreen)
{
    LaunchNotice::append({"Parlane can't save to disk right now", "Details.", std::nullopt, ""});
    AccessibleEventLog log;
    MainView* view = openWindow();
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Parlane can't save to disk right now");
    // Said as it comes up, as an alert.
    const auto alerts = log.of(QAccessible::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().object, box);
    EXPECT_TRUE(accessibleTexts(box).contains("Parlane can't save to disk right now"));
    box->done(0);
    settle();
}

TEST_F(MainViewTest, EachScreenFillsThePlaceBesideTheRailAndUnderTheDeck)
{
    const std::map<StudioScreen, const char*> shownClass{
        {StudioScreen::history, "parlane::HistoryScreen"},
        {StudioScreen::styles, "parlane::StylesScreen"},
        {StudioScreen::models, "parlane::ModelsScreen"},
        {StudioScreen::dictionary, "parlane::DictionaryScreen"},
        {StudioScreen::behaviors, "parlane::BehaviorsScreen"},
        {StudioScreen::keyBinds, "parlane::KeyBindsScreen"},
        {StudioScreen::acknowledgements, "parlane::AcknowledgementsScreen"},
    };
    MainView* view = openWindow();
    IconRail* rail = view->rail();
    for (StudioScreen screen : allCases<StudioScreen>()) {
        SCOPED_TRACE(title(screen));
        view->setScreen(screen);
        settle();
        EXPECT_EQ(view->screen(), screen);
        QWidget* shown = view->screenView();
        ASSERT_NE(shown, nullptr);
        EXPECT_STREQ(shown->metaObject()->className(), shownClass.at(screen));
        EXPECT_TRUE(shown->isVisible());
        // Right of the rail and its hairline, to the window's right and bottom edges, under the deck.
        EXPECT_EQ(shown->geometry(),
                  QRect(rail->width() + 1, view->deck()->height(), view->width() - rail->width() - 1,
                        view->height() - view->deck()->height()));
        for (StudioScreen other : allCases<StudioScreen>())
            EXPECT_EQ(rail->markOpacity(other), other == screen ? 1.0 : 0.0) << title(other);
        // Its name shows, and once what it reads has come (the permission banner) no text of the window is cut at
        // this size (a text shortened by design may end in an ellipsis).
        const QStringList texts = visibleTexts(shown);
        EXPECT_TRUE(texts.contains(QString::fromUtf8(title(screen).data()))) << texts.join(" | ").toStdString();
        const auto cutTexts = [&] {
            std::vector<TextFit> cut;
            for (const TextFit& entry : unfitTexts(view))
                if (!entry.elided)
                    cut.push_back(entry);
            return cut;
        };
        EXPECT_TRUE(waitUntil([&] { return cutTexts().empty(); }, "every text to fit"))
            << describe(cutTexts()).toStdString();
        shot(view, QString("shell-") + QString::fromUtf8(title(screen).data()).remove(' '));
    }
}

QString titleOf(StudioScreen screen)
{
    return QString::fromUtf8(title(screen).data(), static_cast<qsizetype>(title(screen).size()));
}

// The window says the program's name. The rail says itself as a list of tabs, each named by its screen, the shown
// screen's tab selected and saying so when that changes. Choosing a screen by the pointer, the keys or assistive
// technology leaves the focus on the rail and says the new screen's name; the screen, entered by keys, says it too.
TEST_F(MainViewTest, TheWindowTheRailAndTheScreenSayWhereOneIs)
{
    MainView* view = openWindow();
    activate(view);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name), "Parlane");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->rail())->role(), QAccessible::PageTabList);
    AccessibleEventLog log;
    const auto press = [](RailIcon* icon, Qt::Key key) {
        icon->setFocus(Qt::TabFocusReason);
        QTest::keyClick(icon, key);
        settle();
    };
    struct Choice {
        const char* how;
        StudioScreen to;
        std::function<void(RailIcon*)> choose;
    };
    const Choice choices[] = {
        {"a click", StudioScreen::styles, [](RailIcon* icon) { click(icon); }},
        {"Return", StudioScreen::models, [&](RailIcon* icon) { press(icon, Qt::Key_Return); }},
        {"Space", StudioScreen::keyBinds, [&](RailIcon* icon) { press(icon, Qt::Key_Space); }},
        {"the tab's press action", StudioScreen::dictionary,
         [](RailIcon* icon) {
             QAccessible::queryAccessibleInterface(icon)->actionInterface()->doAction(
                 QAccessibleActionInterface::pressAction());
             settle();
         }},
    };
    StudioScreen before = view->screen();
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.how);
        log.clear();
        RailIcon* chosen = view->rail()->icon(choice.to);
        choice.choose(chosen);
        ASSERT_EQ(view->screen(), choice.to);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && view->rail()->isAncestorOf(focus)) << "the focus left the rail";
        for (RailIcon* icon : view->rail()->icons()) {
            QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(icon);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_EQ(tab->text(QAccessible::Name), titleOf(icon->screen()));
            EXPECT_TRUE(tab->state().selectable);
            EXPECT_EQ(tab->state().selected, icon == chosen) << titleOf(icon->screen()).toStdString();
        }
        std::set<QObject*> told;
        for (const auto& event : log.of(QAccessible::StateChanged))
            if (event.changed.selected)
                told.insert(event.object);
        EXPECT_EQ(told, (std::set<QObject*>{view->rail()->icon(before), chosen})) << "the tabs that changed say so";
        EXPECT_EQ(log.announced(), QStringList{titleOf(choice.to)});
        QAccessibleInterface* screen = QAccessible::queryAccessibleInterface(view->screenView());
        EXPECT_EQ(screen->role(), QAccessible::Section);
        EXPECT_EQ(screen->text(QAccessible::Name), titleOf(choice.to));
        before = choice.to;
    }
    // Asked for the screen it shows, the rail changes nothing and says nothing.
    log.clear();
    click(view->rail()->icon(before));
    EXPECT_TRUE(log.announced().isEmpty());
}

// The rail is one stop of the Tab chain, the shown screen's tab, as a tab bar is: Shift+Tab from the first control of
// any screen comes to that screen's tab, and on from there leaves the rail. The arrows move the focus between the
// tabs, no further than the first and the last, and choose nothing; from a tab they reached, Tab and Shift+Tab leave
// the rail as from the shown screen's, and Return chooses it.
TEST_F(MainViewTest, TheRailIsOneTabStopAndItsArrowsMoveBetweenItsTabs)
{
    MainView* view = openWindow();
    activate(view);
    IconRail* rail = view->rail();
    for (StudioScreen screen : allCases<StudioScreen>()) {
        SCOPED_TRACE(title(screen));
        view->setScreen(screen);
        settle();
        QWidget* first = firstTabStop(view->screenView());
        if (!first)
            continue; // Models with no catalogue
        first->setFocus(Qt::TabFocusReason);
        settle();
        EXPECT_EQ(tab(true), rail->icon(screen));
        QWidget* before = tab(true);
        EXPECT_TRUE(before && !rail->isAncestorOf(before)) << "Shift+Tab went along the rail";
        EXPECT_EQ(tab(), rail->icon(screen));
        EXPECT_EQ(tab(), first);
    }

    view->setScreen(StudioScreen::dictionary);
    settle();
    QWidget* first = firstTabStop(view->screenView());
    ASSERT_NE(first, nullptr);
    rail->icon(StudioScreen::dictionary)->setFocus(Qt::TabFocusReason);
    QWidget* before = tab(true);
    const auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
        return QApplication::focusWidget();
    };
    struct Step {
        Qt::Key key;
        StudioScreen focused;
    };
    const Step steps[] = {
        {Qt::Key_Down, StudioScreen::behaviors}, {Qt::Key_Right, StudioScreen::keyBinds},
        {Qt::Key_Up, StudioScreen::behaviors},   {Qt::Key_Left, StudioScreen::dictionary},
        {Qt::Key_Up, StudioScreen::models},      {Qt::Key_Up, StudioScreen::styles},
        {Qt::Key_Up, StudioScreen::history},     {Qt::Key_Up, StudioScreen::history},
    };
    rail->icon(StudioScreen::dictionary)->setFocus(Qt::TabFocusReason);
    for (const Step& step : steps) {
        EXPECT_EQ(press(step.key), rail->icon(step.focused)) << title(step.focused);
        EXPECT_EQ(view->screen(), StudioScreen::dictionary);
    }
    rail->icon(StudioScreen::acknowledgements)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(press(Qt::Key_Down), rail->icon(StudioScreen::acknowledgements)) << "past the last tab";

    for (const bool back : {false, true}) {
        rail->icon(StudioScreen::dictionary)->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(press(Qt::Key_Up), rail->icon(StudioScreen::models));
        EXPECT_EQ(tab(back), back ? before : first) << (back ? "Shift+Tab" : "Tab");
    }
    rail->icon(StudioScreen::dictionary)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    EXPECT_EQ(press(Qt::Key_Return), rail->icon(StudioScreen::behaviors));
    EXPECT_EQ(view->screen(), StudioScreen::behaviors);
    QWidget* behind = tab(true);
    EXPECT_TRUE(behind && !rail->isAncestorOf(behind)) << "Shift+Tab went along the rail";
    EXPECT_EQ(tab(), rail->icon(StudioScreen::behaviors)) << "the rail's stop moved with the choice";
}

// An icon shows no word: one reaching the rail by keys sees the screen the ringed icon stands for, its tooltip shown
// as the keys bring the focus there (Tab, Shift+Tab, the arrows) and gone when they take it off the rail. A click
// shows the pointer's tooltip, and a window coming back gives its focus back without a word. The screen it brings
// hides it.
TEST_F(MainViewTest, AnIconTheKeysReachShowsItsScreensName)
{
    MainView* view = openWindow();
    activate(view);
    IconRail* rail = view->rail();
    view->setScreen(StudioScreen::dictionary);
    settle();
    QWidget* first = firstTabStop(view->screenView());
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    settle();
    const auto shown = [&] { return rail->shownTip(); };
    EXPECT_EQ(shown(), "");
    ASSERT_EQ(tab(true), rail->icon(StudioScreen::dictionary));
    EXPECT_EQ(shown(), "Dictionary");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_EQ(shown(), "Behaviors");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    settle();
    EXPECT_EQ(shown(), "Models");
    EXPECT_EQ(tab(), first);
    EXPECT_EQ(shown(), "") << "still up";
    EXPECT_EQ(tab(true), rail->icon(StudioScreen::dictionary));
    EXPECT_EQ(shown(), "Dictionary");
    first->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_EQ(shown(), "");
    rail->icon(StudioScreen::history)->setFocus(Qt::ActiveWindowFocusReason);
    settle();
    EXPECT_EQ(shown(), "") << "a window's focus given back shows nothing";
    ASSERT_EQ(tab(), first);
    ASSERT_EQ(tab(true), rail->icon(StudioScreen::dictionary));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    ASSERT_EQ(view->screen(), StudioScreen::behaviors);
    EXPECT_EQ(shown(), "") << "the name stays over the screen it brought";
}

// The rail's tooltip is one a reader passes by from its making on, with a screen reader listening: Qt's first
// interface for it, made as soon as anything is said about it, has that role and is the one kept.
TEST_F(MainViewTest, TheRailsTooltipKeepsTheFaceQtFirstMadeForIt)
{
    AccessibleEventLog log;
    MainView* view = openWindow();
    activate(view);
    IconRail* rail = view->rail();
    rail->icon(StudioScreen::dictionary)->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(rail->shownTip(), "Dictionary");
    QLabel* tip = nullptr;
    for (QLabel* label : rail->findChildren<QLabel*>())
        if (label->windowType() == Qt::ToolTip)
            tip = label;
    ASSERT_NE(tip, nullptr);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(tip);
    EXPECT_EQ(face->role(), QAccessible::ToolTip);
    EXPECT_EQ(log.facesOf(tip), std::set<QAccessible::Id>{QAccessible::uniqueId(face)});
}

// Every text a sighted user reads on a screen is in the accessible tree, and nothing there takes the focus from the
// wheel passing over it.
TEST_F(MainViewTest, EveryTextOfEveryScreenIsInTheTreeAndNoControlTakesTheFocusFromTheWheel)
{
    MainView* view = openWindow();
    for (StudioScreen screen : allCases<StudioScreen>()) {
        SCOPED_TRACE(title(screen));
        view->setScreen(screen);
        settle();
        QWidget* shown = view->screenView();
        const QStringList said = accessibleTexts(view);
        for (const QString& text : paintedTexts(shown))
            EXPECT_TRUE(said.contains(text)) << text.toStdString();
        for (QWidget* widget : view->findChildren<QWidget*>())
            EXPECT_NE(widget->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << widget->metaObject()->className();
    }
}

} // namespace
} // namespace parlane
