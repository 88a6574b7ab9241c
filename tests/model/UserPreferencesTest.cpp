/*
 * Tests pin down how UserPreferences reads unset fields, turns provider text into a choice,
 * records deleted styles, cycles the current style through a roster, and how fetchPreferences
 * picks one record from a store. Unset fields read as documented defaults through the Choice, ID
 * and OrDefault accessors, while the raw accessors still report them as unset. The store test
 * reopens one file several times to show that the same record is chosen on each run.
 */
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "model/StyleRoster.h"

#include "platform/store/ModelContainer.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace parlane;

TEST(UserPreferences, NewRecordAndAbsentFieldsReadAsDefaults)
{
    // A fresh record leaves the six switches checked in the loop unset; only the OrDefault
    // accessors below give them values.
    const UserPreferences fresh;
    EXPECT_EQ(fresh.selectedSTTModelID(), "");
    EXPECT_FALSE(fresh.selectedPolishModelID());
    EXPECT_EQ(fresh.defaultStyle(), "magic");
    EXPECT_FALSE(fresh.currentStyle());
    EXPECT_EQ(fresh.sttProvider(), "local");
    EXPECT_EQ(fresh.polishProvider(), "local");
    EXPECT_EQ(fresh.autoPaste(), true);
    EXPECT_TRUE(fresh.polishEnabled());
    EXPECT_TRUE(fresh.autoStartPolish());
    EXPECT_FALSE(fresh.onboardingCompleted());
    EXPECT_EQ(fresh.hasSeenStyleCoachMark(), false);
    EXPECT_EQ(fresh.defaultLanguage(), "en-US");
    for (const auto& field : {fresh.trimSilence(), fresh.stopOnSilence(), fresh.alwaysCopyToClipboard(),
                              fresh.keepOriginalTranscript(), fresh.showInMenuBar(), fresh.playSound()}) {
        EXPECT_FALSE(field.has_value());
    }

    // Setting fields to nullopt stands for a stored record that lacks them, and each accessor must
    // still fall back, e.g. trimSilence to true but stopOnSilence to false.
    UserPreferences absent;
    absent.setAutoPaste(std::nullopt);
    absent.setSttProvider(std::nullopt);
    absent.setPolishProvider(std::nullopt);
    absent.setDefaultStyle(std::nullopt);
    absent.setHasSeenStyleCoachMark(std::nullopt);
    EXPECT_EQ(absent.sttProviderChoice(), STTProvider::local);
    EXPECT_EQ(absent.polishProviderChoice(), PolishProvider::local);
    EXPECT_EQ(absent.defaultStyleID(), StyleID("magic"));
    EXPECT_FALSE(absent.currentStyleID());
    EXPECT_TRUE(absent.deletedStyleIDs().empty());
    EXPECT_TRUE(absent.autoPasteOrDefault());
    EXPECT_TRUE(absent.trimSilenceOrDefault());
    EXPECT_FALSE(absent.stopOnSilenceOrDefault());
    EXPECT_TRUE(absent.alwaysCopyToClipboardOrDefault());
    EXPECT_TRUE(absent.keepOriginalTranscriptOrDefault());
    EXPECT_TRUE(absent.showInMenuBarOrDefault());
    EXPECT_FALSE(absent.playSoundOrDefault());
    EXPECT_FALSE(absent.hasSeenStyleCoachMarkOrDefault());

    // Writing through the OrDefault setter stores a concrete value, so the raw accessor no longer
    // reads as unset.
    absent.setPlaySoundOrDefault(false);
    EXPECT_EQ(absent.playSound(), false);
    // Only an absent style falls back to "magic"; an empty one is kept as given.
    absent.setDefaultStyle("");
    EXPECT_EQ(absent.defaultStyleID(), StyleID(""));
}

TEST(UserPreferences, ProviderChoicesAndSwitches)
{
    UserPreferences prefs;
    // Only the exact lower-case "apple" selects the apple provider; other casing, empty or unknown
    // text reads as local.
    for (const char* text : {"Apple", "APPLE", "local", "", "remote"}) {
        prefs.setSttProvider(std::string(text));
        prefs.setPolishProvider(std::string(text));
        EXPECT_EQ(prefs.sttProviderChoice(), STTProvider::local) << text;
        EXPECT_EQ(prefs.polishProviderChoice(), PolishProvider::local) << text;
    }
    prefs.setSttProvider("apple");
    prefs.setPolishProvider("apple");
    EXPECT_EQ(prefs.sttProviderChoice(), STTProvider::apple);
    EXPECT_EQ(prefs.polishProviderChoice(), PolishProvider::apple);

    // polishesAutomatically needs both polishEnabled and autoStartPolish, so turning either one
    // off gives false.
    EXPECT_TRUE(prefs.polishesAutomatically());
    prefs.setAutoStartPolish(false);
    EXPECT_FALSE(prefs.polishesAutomatically());
    prefs.setAutoStartPolish(true);
    prefs.setPolishEnabled(false);
    EXPECT_FALSE(prefs.polishesAutomatically());
}

TEST(UserPreferences, MarkStyleDeleted)
{
    UserPreferences prefs;
    // Marking "verbatim" records nothing; a repeated "message" is kept once, in the order it was
    // first marked.
    prefs.markStyleDeleted(StyleID("verbatim"));
    EXPECT_FALSE(prefs.deletedStyles());
    prefs.markStyleDeleted(StyleID("message"));
    prefs.markStyleDeleted(StyleID("email"));
    prefs.markStyleDeleted(StyleID("message"));
    EXPECT_EQ(prefs.deletedStyles(), (std::vector<std::string>{"message", "email"}));
    EXPECT_EQ(prefs.deletedStyleIDs(), (std::unordered_set<StyleID>{StyleID("message"), StyleID("email")}));
}

TEST(UserPreferences, CycleCurrentStyle)
{
    const std::vector<StyleID> roster{StyleID("magic"), StyleID("message"), StyleID("plain"), StyleID("email"),
                                      StyleID("verbatim")};
    UserPreferences prefs;
    // With no current style, cycling starts from the default "magic" at index 0 and moves to
    // "message"; from the last entry, "verbatim", it wraps to "magic".
    EXPECT_EQ(prefs.cycleCurrentStyle(roster), StyleID("message"));
    EXPECT_EQ(prefs.currentStyle(), "message");
    prefs.setCurrentStyle("verbatim");
    EXPECT_EQ(prefs.cycleCurrentStyle(roster), StyleID("magic"));

    prefs.setCurrentStyle(std::nullopt);
    // With an empty roster, cycling returns the current style, or the default if none is set, and
    // leaves currentStyle as it was.
    EXPECT_EQ(prefs.cycleCurrentStyle({}), StyleID("magic"));
    EXPECT_FALSE(prefs.currentStyle());
    prefs.setCurrentStyle("email");
    EXPECT_EQ(prefs.cycleCurrentStyle({}), StyleID("email"));
    EXPECT_EQ(prefs.currentStyle(), "email");
}

TEST(UserPreferences, TwoRecordsAlwaysGiveTheOldest)
{
    parlane::testing::TempDir dir;
    const auto file = dir / "default.store";
    {
        // In one context, fetchPreferences gives null before any insert and the first-inserted
        // record ("plain") once there are two.
        platform::ModelContainer store(recordSchema(), file);
        auto& context = store.mainContext();
        EXPECT_EQ(fetchPreferences(store), nullptr);
        auto first = std::make_shared<UserPreferences>();
        first->setDefaultStyle("plain");
        auto second = std::make_shared<UserPreferences>();
        second->setDefaultStyle("email");
        context.insert(first);
        context.insert(second);
        EXPECT_EQ(fetchPreferences(store), first);
        context.save();
    }
    // Every run of the app picks the same record.
    for (int run = 0; run < 3; ++run) {
        platform::ModelContainer store(recordSchema(), file);
        const auto preferences = fetchPreferences(store);
        ASSERT_NE(preferences, nullptr);
        EXPECT_EQ(preferences->defaultStyle(), "plain");
        // The roster read from each reopened store holds five styles.
        EXPECT_EQ(StyleRoster::styles(store.mainContext()).size(), 5u);
        // With a fetch failure injected, fetchPreferences gives null rather than a record.
        store.mainContext().injectFailure(platform::StoreOperation::fetch, 1);
        EXPECT_EQ(fetchPreferences(store), nullptr);
    }
}
