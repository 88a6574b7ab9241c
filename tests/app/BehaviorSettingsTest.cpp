/*
 * Checks two startup facts. A test host is marked by any of the listed harness variables, matched
 * by exact, case-sensitive name whatever its value. BehaviorSettings copies the menu-bar setting
 * from whatever record `sync` is given, falls back to showing the item when given none, and calls
 * observers only when the value actually changes.
 */
#include "app/BehaviorSettings.h"

#include "model/TestHost.h"
#include "model/UserPreferences.h"

#include <gtest/gtest.h>

using namespace parlane;

TEST(TestHost, AnyHarnessVariableMarksATestHostWhateverItsValue)
{
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier",
                             "SWIFT_TESTING_ENABLED", "PARLANE_UI_TEST"}) {
        for (const char* value : {"", "0", "1"})
            EXPECT_TRUE(isTestHost({{name, value}, {"HOME", "/home/u"}})) << name << "=" << value;
    }
    EXPECT_FALSE(isTestHost({}));
    EXPECT_FALSE(isTestHost({{"HOME", "/home/u"}}));
    // Lower-case or upper-case spellings of a harness name do not count.
    EXPECT_FALSE(isTestHost({{"parlane_ui_test", "1"}}));
    EXPECT_FALSE(isTestHost({{"XCTESTBUNDLEPATH", "1"}}));
}

TEST(BehaviorSettings, SyncFollowsTheRecordAndNotifiesOnlyOnChange)
{
    BehaviorSettings settings;
    int notifications = 0;
    auto connection = settings.observeShowsMenuBarItem([&](const bool&) { ++notifications; });
    EXPECT_TRUE(settings.showsMenuBarItem());

    settings.sync(nullptr);
    UserPreferences prefs;
    settings.sync(&prefs);
    EXPECT_TRUE(settings.showsMenuBarItem());
    EXPECT_EQ(notifications, 0);

    prefs.setShowInMenuBar(false);
    settings.sync(&prefs);
    EXPECT_FALSE(settings.showsMenuBarItem());
    EXPECT_EQ(notifications, 1);
    settings.sync(&prefs);
    EXPECT_EQ(notifications, 1);

    // A null record restores the default of true, which differs from false, so this is the second
    // notification.
    settings.sync(nullptr);
    EXPECT_TRUE(settings.showsMenuBarItem());
    EXPECT_EQ(notifications, 2);
}

