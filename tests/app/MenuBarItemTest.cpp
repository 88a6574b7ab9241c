/*
 * Tests the tray item built from MenuBarMenuContent and BehaviorSettings by triggering its menu
 * actions and reading back what each one asked for. The fixture routes the content's services to
 * plain counters and flags: trust, prompts, quits and opened windows. Take rows go through a
 * TakeCommands built over a panel double, so the double records what a take asked of the panel.
 * Tests that change state emit aboutToShow before reading rows, because the rows are built for
 * each showing. titles() and find() let each test compare the menu as text rows and pick a row by
 * its exact text.
 */
#include "app/views/MenuBarItem.h"

#include "app/BehaviorSettings.h"
#include "app/StudioWindow.h"
#include "dictation/RecordingCoordinator.h"
#include "kit/Appearance.h"
#include "kit/StudioPalette.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"
#include "platform/store/ModelContainer.h"
#include "support/TempDir.h"
#include "support/dictation/TakePanelDouble.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "widgets/Widgets.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>

using namespace parlane;

namespace {

// The constructor makes this the workspace's front application; the take test then expects the
// panel double to receive this same value.
const platform::RunningApplication kEditor{4242, 0x400001, "Editor"};

// The menu as rows of text: "-" for a separator, "Title>" for a submenu.
std::vector<std::string> titles(const QMenu& menu)
{
    // Actions are read in menu order, so comparing against a vector checks both which rows exist
    // and their sequence.
    std::vector<std::string> rows;
    for (const QAction* action : menu.actions())
        rows.push_back(action->isSeparator() ? "-"
                       : action->menu()      ? action->text().toStdString() + ">"
                                             : action->text().toStdString());
    return rows;
}

// Matches the whole text exactly, including the single ellipsis character, and returns the first
// match; returns nullptr when no row has that text.
QAction* find(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Members are initialised in declaration order, so delivery and commands must stay below every
// member they take.
class MenuBarItemTest : public ::testing::Test {
protected:
    // The front application is set before any item is made, so a take started from the menu sees
    // kEditor from its first trigger.
    MenuBarItemTest() { workspace.front = kEditor; }

    // Builds a fresh item; the services count prompts, quits and window openings on the fixture,
    // and the item also receives behaviors so it follows the menu-bar switch.
    std::unique_ptr<MenuBarItem> makeItem()
    {
        MenuBarMenuContent::Services services;
        // Reads trusted when called rather than copying it, so flipping trusted after makeItem
        // changes the rows at the next showing.
        services.isTrusted = [this] { return trusted; };
        services.promptForAccessibility = [this] { ++prompts; };
        services.commands = &commands;
        services.quit = [this] { ++quits; };
        return std::make_unique<MenuBarItem>(MenuBarMenuContent(
                                                 *container, studioWindow, [this] { ++windowsOpened; }, services),
                                             behaviors);
    }
    // Follows the "Style" row to its submenu; it assumes the row exists and carries a menu.
    QMenu& styleMenu(MenuBarItem& item) { return *find(*item.menu(), "Style")->menu(); }
    // Collects the texts of checked Style rows in menu order; the tests expect exactly one.
    std::vector<std::string> checkedStyles(MenuBarItem& item)
    {
        std::vector<std::string> checked;
        for (const QAction* action : styleMenu(item).actions())
            if (action->isChecked())
                checked.push_back(action->text().toStdString());
        return checked;
    }

    // In memory and empty, so every test starts with no UserPreferences row; the Style test relies
    // on that for its "no preferences" case.
    std::unique_ptr<platform::ModelContainer> container = platform::ModelContainer::inMemory(recordSchema());
    platform::FakeWorkspace workspace;
    RecordingCoordinator coordinator;
    BehaviorSettings behaviors;
    // Defaults to true, so a test that wants the permission row must set it to false before
    // makeItem.
    bool trusted = true;
    int prompts = 0;
    // The take's commands over a panel double: what the take rows ask of the panel.
    parlane::testing::TakePanelDouble panel;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::ManualClock deliveryClock;
    platform::FakeWindowInspector inspector;
    // Built from the clipboard, key poster, workspace, inspector and clock declared above it.
    TextDelivery delivery{{clipboard, keys, workspace, {}, {}, &inspector}, deliveryClock};
    // Needs coordinator, panel, workspace and delivery already built, which is why it comes after
    // all of them.
    TakeCommands commands{coordinator, panel, workspace, delivery, {}};
    int quits = 0;
    // The Settings test reads its pendingScreen to see which screen the row asked for.
    StudioWindow studioWindow;
    int windowsOpened = 0;
};

// Untrusted, the menu opens with the permission row and a separator; triggering that row prompts
// once. Once trust turns true, the next showing drops both rows and leaves the rest unchanged.
TEST_F(MenuBarItemTest, RowsFollowTheAccessibilityTrustAtEachShowing)
{
    trusted = false;
    const auto item = makeItem();
    const std::vector<std::string> rest{"Open Parlane", "-", "Start Recording", "Transcript Only", "-", "Style>",
                                        "-", "Settings\u2026", "-", "Quit Parlane"};
    // The untrusted list is the two extra rows followed by the shared tail, so both states are
    // checked against the same rest.
    auto untrusted = std::vector<std::string>{"Accessibility permission needed\u2026", "-"};
    untrusted.insert(untrusted.end(), rest.begin(), rest.end());
    EXPECT_EQ(titles(*item->menu()), untrusted);
    find(*item->menu(), "Accessibility permission needed\u2026")->trigger();
    EXPECT_EQ(prompts, 1);

    trusted = true;
    // Emitting the signal builds the rows as a real showing would, without putting the menu on
    // screen.
    emit item->menu()->aboutToShow();
    EXPECT_EQ(titles(*item->menu()), rest);
    EXPECT_EQ(item->trayIcon()->toolTip(), "Parlane");
    EXPECT_FALSE(item->trayIcon()->icon().isNull()) << "the mic symbol";

    find(*item->menu(), "Quit Parlane")->trigger();
    EXPECT_EQ(quits, 1);
}

// The environment variable is unset, so the appearance comes from the StudioAppearance query made
// for each pass. The top menu and the Style submenu must both take Window and WindowText colours
// resolved for that appearance.
TEST_F(MenuBarItemTest, TheMenuAndItsStylesFollowTheAppearance)
{
    parlane::testing::ScopedEnv unset("PARLANE_APPEARANCE", nullptr);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        // Made before the item in each pass and lives until the pass ends, so the item is built
        // and shown under that appearance.
        const StudioAppearance desktop([appearance] { return std::optional<Appearance>(appearance); });
        const auto item = makeItem();
        emit item->menu()->aboutToShow();
        for (QMenu* menu : {item->menu(), &styleMenu(*item)}) {
            EXPECT_EQ(menu->palette().color(QPalette::Window), StudioPalette::surface5.resolve(appearance))
                << menu->title().toStdString();
            EXPECT_EQ(menu->palette().color(QPalette::WindowText), StudioPalette::ink2.resolve(appearance));
        }
        if (appearance == Appearance::dark)
            parlane::testing::shot(item->menu(), "tray-menu"); // in both appearances
    }
}

// Trust is false at creation and true afterwards. A menu that opens on "Open Parlane" was
// therefore rebuilt at trigger time rather than kept from creation.
TEST_F(MenuBarItemTest, ALeftClickOnTheIconOpensTheSameMenu)
{
    trusted = false;
    const auto item = makeItem();
    trusted = true;
    // A Context activation must not show the menu.
    emit item->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(item->menu()->isVisible()) << "the tray opens its context menu itself";
    emit item->trayIcon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(item->menu()->isVisible());
    EXPECT_EQ(titles(*item->menu()).front(), "Open Parlane") << "built afresh for this showing";
    // A second Trigger while the menu is open leaves it open.
    emit item->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(item->menu()->isVisible());
    // Hides the popup so it does not stay open past the test.
    item->menu()->hide();
}

// "Transcript Only" starts a take with skipPolish set and shows the panel once, with the container
// and the front application. While the coordinator reports a running take, "Start Recording"
// starts nothing new: it fronts the panel once and keeps the running take's flag.
TEST_F(MenuBarItemTest, StartingATakeOpensThePanelOnceAndReFrontsItDuringATake)
{
    const auto item = makeItem();
    find(*item->menu(), "Transcript Only")->trigger();
    ASSERT_EQ(panel.shows.size(), 1u);
    EXPECT_EQ(panel.shows[0].first, container.get());
    EXPECT_EQ(panel.shows[0].second, kEditor);
    EXPECT_TRUE(coordinator.skipPolish());

    // Makes the coordinator report a running take, so the next start row meets one already in
    // progress.
    coordinator.setIsRecording(true);
    find(*item->menu(), "Start Recording")->trigger();
    EXPECT_EQ(panel.shows.size(), 1u) << "no second take";
    EXPECT_EQ(panel.count("front"), 1);
    EXPECT_TRUE(coordinator.skipPolish()) << "the running take's flag stays";
}

// The Style submenu lists the roster's display names in roster order. With no UserPreferences row,
// "Magic" is checked and a pick is dropped. After a row is inserted and saved, picking "Email"
// stores StyleID "email", leaves no unsaved changes, and checks "Email" at the next showing.
TEST_F(MenuBarItemTest, StylePickerShowsTheRosterAndSavesAChoice)
{
    const auto item = makeItem();
    std::vector<std::string> names;
    for (const auto& style : StyleRoster::styles(container->mainContext()))
        names.push_back(style.displayName);
    EXPECT_EQ(titles(styleMenu(*item)), names);
    EXPECT_EQ(checkedStyles(*item), std::vector<std::string>{"Magic"}) << "no preferences: the default Style";
    find(styleMenu(*item), "Email")->trigger();
    emit item->menu()->aboutToShow();
    EXPECT_EQ(checkedStyles(*item), std::vector<std::string>{"Magic"}) << "without preferences a choice is ignored";

    const auto preferences = std::make_shared<UserPreferences>();
    container->mainContext().insert(preferences);
    container->mainContext().save();
    // The menu is shown again after the row exists, so the Style rows are built with the record
    // present before one is triggered.
    emit item->menu()->aboutToShow();
    find(styleMenu(*item), "Email")->trigger();
    EXPECT_EQ(preferences->currentStyleID(), StyleID("email"));
    EXPECT_FALSE(container->mainContext().hasChanges()) << "saved";
    emit item->menu()->aboutToShow();
    EXPECT_EQ(checkedStyles(*item), std::vector<std::string>{"Email"});
}

// "Open Parlane" opens the studio with no screen chosen. "Settings…" opens it a second time with
// pendingScreen set to models.
TEST_F(MenuBarItemTest, OpenParlaneAndSettingsBringUpTheStudio)
{
    const auto item = makeItem();
    find(*item->menu(), "Open Parlane")->trigger();
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_FALSE(studioWindow.pendingScreen()) << "no screen chosen";

    find(*item->menu(), "Settings\u2026")->trigger();
    EXPECT_EQ(windowsOpened, 2);
    EXPECT_EQ(studioWindow.pendingScreen(), StudioScreen::models);
}

// The item starts inserted. Syncing preferences with showInMenuBar false removes it and hides the
// icon; syncing with no record inserts it again, so a missing record counts as shown.
TEST_F(MenuBarItemTest, ItemFollowsTheMenuBarSwitch)
{
    const auto item = makeItem();
    EXPECT_TRUE(item->isInserted());
    UserPreferences preferences;
    preferences.setShowInMenuBar(false);
    behaviors.sync(&preferences);
    EXPECT_FALSE(item->isInserted());
    EXPECT_FALSE(item->trayIcon()->isVisible());
    behaviors.sync(nullptr);
    EXPECT_TRUE(item->isInserted());
}

} // namespace
