#include "platform/defaults/FeatureSwitch.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"

#include "platform/base/Iso8601.h"
#include "platform/files/FileOps.h"
#include "platform/log/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <thread>

using namespace parlane::platform;
using parlane::testing::ScopedEnv;
using parlane::testing::ScopedLibrary;
using parlane::testing::TempDir;
namespace fs = std::filesystem;

TEST(UserDefaults, EveryValueTypeSurvivesRestart)
{
    ScopedLibrary library;
    const auto date = *parseIso8601("2025-03-05T14:07:31Z"); // the XML form keeps whole seconds
    const DefaultsDictionary nested{{"inner", DefaultsArray{1, "two", 3.5}}, {"flag", true}};
    {
        UserDefaults defaults("quorvale.Parlane");
        EXPECT_EQ(defaults.file(), library.path() / "Preferences/quorvale.Parlane.plist");
        defaults.set("parlane.bool", true);
        defaults.set("parlane.int", std::int64_t(-42));
        defaults.set("parlane.big", std::int64_t(1) << 40);
        defaults.set("parlane.double", 0.125);
        defaults.set("parlane.string", "Grüße <&>");
        defaults.set("parlane.data", DefaultsData{0, 1, 2, 255});
        defaults.set("parlane.date", date);
        defaults.set("parlane.array", DefaultsArray{"a", 2, false});
        defaults.set("parlane.dict", nested);
        defaults.set("gone", 1);
        defaults.remove("gone");
    }
    UserDefaults reopened("quorvale.Parlane");
    EXPECT_TRUE(reopened.boolForKey("parlane.bool"));
    EXPECT_EQ(reopened.integerForKey("parlane.int"), -42);
    EXPECT_EQ(reopened.integerForKey("parlane.big"), std::int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(reopened.doubleForKey("parlane.double"), 0.125);
    EXPECT_EQ(reopened.stringForKey("parlane.string"), "Grüße <&>");
    EXPECT_EQ(reopened.dataForKey("parlane.data"), (DefaultsData{0, 1, 2, 255}));
    EXPECT_EQ(reopened.object("parlane.date"), DefaultsValue(date));
    EXPECT_EQ(reopened.arrayForKey("parlane.array"), (DefaultsArray{"a", 2, false}));
    EXPECT_EQ(reopened.dictionaryForKey("parlane.dict"), nested);
    EXPECT_FALSE(reopened.object("gone"));
    EXPECT_FALSE(reopened.boolForKey("absent"));
}

TEST(UserDefaults, RegisteredDefaultsAreFallbacksNeverWritten)
{
    TempDir dir;
    UserDefaults defaults("d", dir / "d.plist");
    defaults.registerDefaults({{"parlane.sounds", true}});
    EXPECT_TRUE(defaults.boolForKey("parlane.sounds"));
    defaults.set("parlane.sounds", false);
    EXPECT_FALSE(defaults.boolForKey("parlane.sounds"));
    defaults.remove("parlane.sounds");
    EXPECT_TRUE(defaults.boolForKey("parlane.sounds"));
    EXPECT_TRUE(readPropertyListFile(dir / "d.plist")->empty());
}

TEST(UserDefaults, CorruptFileIsMovedAsideAndStoreReadsEmpty)
{
    TempDir dir;
    writeFileAtomically(dir / "d.plist", "this is not a property list");
    LogCapture capture;
    UserDefaults defaults("d", dir / "d.plist");
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    EXPECT_FALSE(fs::exists(dir / "d.plist"));
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("d.plist.corrupt-"));
        EXPECT_EQ(readFile(entry.path()), "this is not a property list");
        ++aside;
    }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(capture.records().size(), 1u);
    defaults.set("k", 1);
    EXPECT_EQ(UserDefaults("d", dir / "d.plist").integerForKey("k"), 1);
}

TEST(UserDefaults, ConcurrentWritersLeaveReadableFileAndSignalChanges)
{
    TempDir dir;
    UserDefaults defaults("d", dir / "d.plist");
    {
        QSignalSpy spy(&defaults, &UserDefaults::changed); // records directly: not during the threaded writes
        defaults.set("same", 1);
        defaults.set("same", 1);
        EXPECT_EQ(spy.count(), 1);
    }

    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&defaults, t] {
            for (int i = 0; i < 100; ++i)
                defaults.set("w" + std::to_string(t) + "." + std::to_string(i % 10), i);
        });
    for (auto& writer : writers)
        writer.join();
    auto onDisk = readPropertyListFile(dir / "d.plist");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, defaults.dictionaryRepresentation());
    EXPECT_EQ(onDisk->at("w1.9"), DefaultsValue(99));
}

TEST(FeatureSwitch, OverrideThenEnvironmentThenDefaultsThenBuiltIn)
{
    TempDir dir;
    UserDefaults defaults("d", dir / "d.plist");
    FeatureSwitch prefix({.defaultsKey = "polishPrefixCache",
                          .environmentVariable = "PARLANE_TEST_PREFIX",
                          .builtInDefault = true,
                          .environmentOn = {"1"},
                          .environmentOff = {"0"}});
    FeatureSwitch timing({.defaultsKey = "polishTiming", .environmentVariable = "PARLANE_TEST_TIMING"});

    EXPECT_TRUE(prefix.isOn(defaults));
    EXPECT_FALSE(timing.isOn(defaults));
    defaults.set("polishPrefixCache", false);
    defaults.set("polishTiming", true);
    EXPECT_FALSE(prefix.isOn(defaults));
    EXPECT_TRUE(timing.isOn(defaults));
    defaults.set("polishPrefixCache", "no"); // not a Boolean: falls through to the built-in default
    EXPECT_TRUE(prefix.isOn(defaults));
    {
        ScopedEnv on("PARLANE_TEST_PREFIX", "0");
        ScopedEnv timingOff("PARLANE_TEST_TIMING", "0"); // only "1" is read for timing
        EXPECT_FALSE(prefix.isOn(defaults));
        EXPECT_TRUE(timing.isOn(defaults));
        ScopedEnv other("PARLANE_TEST_PREFIX", "yes");
        EXPECT_TRUE(prefix.isOn(defaults));
        ScopedSwitchOverride forced(prefix, false);
        EXPECT_FALSE(prefix.isOn(defaults));
    }
    EXPECT_FALSE(prefix.override());
}
