// The Behaviors screen's model on a real store, without any widget.
#include "app/BehaviorSettings.h"
#include "app/LaunchAtLogin.h"
#include "model/UserPreferences.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/log/LogCapture.h"
#include "platform/store/StoreError.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "studio/screens/BehaviorsScreenModel.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;
using Access = MicrophonePermission::Access;
namespace fs = std::filesystem;

// Searches every group in the order groups() returns them and gives back the first row whose title
// matches exactly. If no row matches, it throws std::invalid_argument carrying the title, so a
// misspelt title fails the test instead of quietly using some other row.
Behavior behavior(const std::string& title)
{
    for (const BehaviorGroup group : BehaviorsScreenModel::groups())
        for (const auto& b : behaviors(group))
            if (b.title == title)
                return b;
    throw std::invalid_argument(title);
}

// Builds a model over the test context and a temporary config folder for the login item. Its
// permission reads answer from the microphone and trusted fields, so each test sets those fields
// to decide what the model is told.
class BehaviorsScreenModelTest : public WidgetTest {
protected:
    BehaviorsScreenModelTest()
    {
        // Built in the constructor body, which runs after every member, the model included, has
        // been constructed. It therefore counts only the saves that happen after the model exists.
        saves = std::make_unique<QSignalSpy>(&context(), &platform::ModelContext::didSave);
    }

    // Both lambdas capture this and read microphone and trusted only when they are called. A test
    // can change what the next refresh sees by assigning those fields first. The third element is
    // left empty, so this model is given no way to open a settings pane.
    PermissionReads reads()
    {
        return {[this]() -> QCoro::Task<Access> { co_return microphone; }, [this] { return trusted; }, {}};
    }
    // Lists the switch values in groups() order and then row order within each group, giving ten
    // entries. Dictation takes indexes 0 to 3 and Output 4 to 6. System takes 7 to 9, so index 7
    // is Launch at login, 8 is Show in tray and 9 is Play a sound.
    std::vector<bool> shown()
    {
        std::vector<bool> out;
        for (const BehaviorGroup group : BehaviorsScreenModel::groups())
            for (const auto& b : behaviors(group))
                out.push_back(model.value(b));
        return out;
    }
    void set(const std::string& title, bool value) { model.setValue(behavior(title), value); }
    // Dereferences preferences() without checking it. This is only valid once loadState has made
    // or found the record; before that the pointer is null, as the first fixture test checks.
    UserPreferences& row() { return *model.settings().preferences(); }
    // The autostart file under the temporary config folder. Whether it exists is the state the
    // Launch at login switch reports.
    fs::path entry() const { return config / "autostart" / "quorvale.Parlane.desktop"; }

    TempDir config;
    // Both folder arguments point at the temporary config, so registering the login item writes
    // under config/autostart, which is where entry() looks.
    const platform::LoginItem loginItem = applicationLoginItem({config.path(), config.path(), std::nullopt});
    Access microphone = Access::granted;
    bool trusted = true;
    std::unique_ptr<QSignalSpy> saves;
    BehaviorSettings behaviorSettings;
    // Declared last, so it is built after behaviorSettings, loginItem and the permission fields
    // that reads() captures. Moving it above any of them would hand the model members that are not
    // yet constructed.
    BehaviorsScreenModel model{context(), behaviorSettings, loginItem, reads()};
};

// Pins down the static table: group names parse only in their exact spelling; the ten rows come in
// order with their details, defaults and requirements; and each preference property writes the
// very field the rest of the app reads.
TEST(BehaviorTable, GroupsRowsDefaultsAndRequirements)
{
    EXPECT_EQ(fromRaw<BehaviorGroup>("Dictation"), BehaviorGroup::dictation);
    EXPECT_EQ(fromRaw<BehaviorGroup>("Output"), BehaviorGroup::output);
    EXPECT_EQ(fromRaw<BehaviorGroup>("System"), BehaviorGroup::system);
    // Wrong case, a trailing space, an empty string and an unknown group name all give nullopt.
    // Parsing does no trimming or case folding.
    for (const char* text : {"dictation", "System ", "", "Key Binds"})
        EXPECT_EQ(fromRaw<BehaviorGroup>(text), std::nullopt) << text;
    EXPECT_EQ(BehaviorsScreenModel::groupCountText(), "3 GROUPS");

    struct Expected {
        BehaviorGroup group;
        const char* title;
        std::optional<const char*> detail;
        std::optional<bool> defaultValue; // none: the login item
    };
    const Expected table[] = {
        {BehaviorGroup::dictation, "Enable polishing", "Refine grammar and style automatically", true},
        {BehaviorGroup::dictation, "Auto polish", "Start the moment you stop speaking", true},
        {BehaviorGroup::dictation, "Trim silence", "Drop leading and trailing dead air before transcribing", true},
        {BehaviorGroup::dictation, "Stop on silence", "End the recording after 2s of quiet", false},
        {BehaviorGroup::output, "Paste after polishing", "Insert into the app you came from", true},
        {BehaviorGroup::output, "Always copy to clipboard", "Even when pasting worked", true},
        {BehaviorGroup::output, "Keep the original transcript", "Store what you actually said alongside the polish",
         true},
        {BehaviorGroup::system, "Launch at login", std::nullopt, std::nullopt},
        {BehaviorGroup::system, "Show in tray", "A small mic you can click instead of using the shortcut", true},
        {BehaviorGroup::system, "Play a sound", "Short tick when recording starts and stops", false},
    };
    // Counts how many rows have been taken from each group, so the table must list rows in the
    // same order behaviors(group) returns them. The ASSERT_LT stops the test before it indexes
    // past the end of a shorter list.
    std::map<BehaviorGroup, std::size_t> next;
    for (const Expected& e : table) {
        const auto list = behaviors(e.group);
        ASSERT_LT(next[e.group], list.size()) << e.title;
        const Behavior& b = list[next[e.group]++];
        EXPECT_EQ(b.title, e.title);
        EXPECT_EQ(b.detail, e.detail ? std::optional<std::string>(*e.detail) : std::nullopt) << e.title;
        if (e.defaultValue) {
            const auto* preference = std::get_if<Behavior::Preference>(&b.store);
            ASSERT_NE(preference, nullptr) << e.title;
            EXPECT_EQ(preference->defaultValue, *e.defaultValue) << e.title;
        } else {
            EXPECT_TRUE(std::holds_alternative<Behavior::LaunchAtLogin>(b.store));
        }
        // Only Auto polish carries a requirement, and that requirement is the polishing switch.
        // Every other row must have an empty requirements list.
        const bool requiresPolishing = std::string(e.title) == "Auto polish";
        EXPECT_EQ(b.requirements, requiresPolishing
                                      ? std::vector<Behavior::Requirement>{{polishEnabledProperty()}}
                                      : std::vector<Behavior::Requirement>{})
            << e.title;
    }
    EXPECT_EQ(BehaviorsScreenModel::metaText(BehaviorGroup::dictation), "4 settings");
    EXPECT_EQ(BehaviorsScreenModel::metaText(BehaviorGroup::output), "3 settings");
    EXPECT_EQ(BehaviorsScreenModel::metaText(BehaviorGroup::system), "3 settings");

    // Each property writes the field the take road reads.
    UserPreferences prefs;
    // Most getters already return optional<bool>, while polishEnabled and autoStartPolish are
    // wrapped in std::optional. This gives every lambda the same return type, so all of them fit
    // in one array.
    const std::pair<const char*, std::function<std::optional<bool>(const UserPreferences&)>> fields[] = {
        {"Enable polishing", [](const UserPreferences& p) { return std::optional(p.polishEnabled()); }},
        {"Auto polish", [](const UserPreferences& p) { return std::optional(p.autoStartPolish()); }},
        {"Trim silence", [](const UserPreferences& p) { return p.trimSilence(); }},
        {"Stop on silence", [](const UserPreferences& p) { return p.stopOnSilence(); }},
        {"Paste after polishing", [](const UserPreferences& p) { return p.autoPaste(); }},
        {"Always copy to clipboard", [](const UserPreferences& p) { return p.alwaysCopyToClipboard(); }},
        {"Keep the original transcript", [](const UserPreferences& p) { return p.keepOriginalTranscript(); }},
        {"Show in tray", [](const UserPreferences& p) { return p.showInMenuBar(); }},
        {"Play a sound", [](const UserPreferences& p) { return p.playSound(); }},
    };
    for (const auto& [title, field] : fields) {
        const PreferenceProperty property = std::get<Behavior::Preference>(behavior(title).store).property;
        // Writing false and then true shows that the property really writes the field. With a
        // single value, a default that already equalled it would pass without any write.
        for (const bool value : {false, true}) {
            property.write(prefs, value);
            EXPECT_EQ(field(prefs), value) << title;
            EXPECT_EQ(property.read(prefs), value) << title;
        }
    }
}

// Before loadState there is no record, so the table defaults show. Setting Show in tray reaches
// behaviorSettings only, and setting Play a sound stores nothing at all; the store stays empty.
TEST_F(BehaviorsScreenModelTest, WithoutARecordTheDefaultsShowAndOnlyTheMenuBarFlagFollows)
{
    EXPECT_EQ(model.settings().preferences(), nullptr);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, false, true, true, true, false, true, false}));
    EXPECT_TRUE(model.isUsable(behavior("Auto polish")));
    EXPECT_TRUE(model.hasMicrophonePermission());
    EXPECT_TRUE(model.hasAccessibilityPermission());

    int notifications = 0;
    // The observer stays registered while watch is held, which is for the rest of the test.
    // Exactly one notification is expected, from the tray change alone.
    auto watch = behaviorSettings.observeShowsMenuBarItem([&](const bool&) { ++notifications; });
    set("Show in tray", false);
    set("Play a sound", true);
    EXPECT_FALSE(behaviorSettings.showsMenuBarItem());
    EXPECT_EQ(notifications, 1);
    // Index 8 is Show in tray. It still reads the default because no record exists to hold the
    // false.
    EXPECT_EQ(shown()[8], true) << "nothing stored: the default shows";
    EXPECT_EQ(shown()[9], false);
    EXPECT_TRUE(context().fetch<UserPreferences>().empty());
}

// With a record loaded, turning polishing off leaves Auto polish stored as on but unusable.
// Turning Auto polish off goes through. Turning it back on while polishing is off writes nothing
// and saves nothing, but still emits changed.
TEST_F(BehaviorsScreenModelTest, AnUnmetRequirementRefusesOnlyTurningOn)
{
    model.loadState();
    ASSERT_NE(model.settings().preferences(), nullptr);
    const int savesBefore = saves->count();
    set("Enable polishing", false);
    EXPECT_TRUE(row().autoStartPolish()) << "the dependent switch keeps its value";
    EXPECT_FALSE(model.isUsable(behavior("Auto polish")));
    EXPECT_TRUE(model.value(behavior("Auto polish")));

    set("Auto polish", false); // turning off never checks
    EXPECT_FALSE(row().autoStartPolish());
    const int savesAfterOff = saves->count();
    // Each accepted set saves once, so two sets add two saves.
    EXPECT_EQ(savesAfterOff, savesBefore + 2);

    QSignalSpy changed(&model, &BehaviorsScreenModel::changed);
    // Calls setPreference directly with the Auto polish property and its requirements, so the
    // refusal is checked at that level rather than through setValue.
    model.setPreference(true, std::get<Behavior::Preference>(behavior("Auto polish").store).property,
                        behavior("Auto polish").requirements);
    EXPECT_FALSE(row().autoStartPolish());
    EXPECT_EQ(saves->count(), savesAfterOff) << "nothing written, nothing saved";
    EXPECT_GE(changed.count(), 1) << "the switch reads the stored value again";

    set("Enable polishing", true);
    set("Auto polish", true);
    // Automatic polishing needs both switches on, so it only holds once polishing comes back first
    // and Auto polish is then turned on.
    EXPECT_TRUE(row().polishesAutomatically());
}

// Moves all ten switches away from their defaults and also changes four unrelated fields. The
// reset must restore the ten switches, remove the login item, re-show the tray and save, while
// leaving the four other fields exactly as set.
TEST_F(BehaviorsScreenModelTest, ResetPutsEverySwitchBackAndTouchesNothingElse)
{
    model.loadState();
    UserPreferences& prefs = row();
    prefs.setDefaultLanguage("de-DE");
    prefs.setSelectedSTTModelID("parakeet");
    prefs.setCurrentStyle("email");
    prefs.setOnboardingCompleted(true);
    set("Enable polishing", false);
    set("Auto polish", false);
    for (const char* title : {"Trim silence", "Paste after polishing", "Always copy to clipboard",
                              "Keep the original transcript", "Show in tray"})
        set(title, false);
    set("Stop on silence", true);
    set("Play a sound", true);
    set("Launch at login", true);
    ASSERT_TRUE(fs::exists(entry()));
    // Every value is the opposite of the default vector checked later: true, true, true, false,
    // true, true, true, false, true, false.
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, true, false, false, false, true, false, true}));
    EXPECT_FALSE(behaviorSettings.showsMenuBarItem());

    // Asking only raises the confirmation flag; nothing changes yet. Confirming performs the reset
    // and lowers the flag again.
    model.askToReset();
    EXPECT_TRUE(model.isConfirmingReset());
    model.confirmReset();
    EXPECT_FALSE(model.isConfirmingReset());
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, false, true, true, true, false, true, false}));
    EXPECT_TRUE(prefs.polishEnabled());
    EXPECT_TRUE(prefs.autoStartPolish()) << "polishing comes back first, so its dependant may turn on";
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(behaviorSettings.showsMenuBarItem());
    EXPECT_FALSE(context().hasChanges()) << "saved";
    EXPECT_EQ(prefs.defaultLanguage(), "de-DE");
    EXPECT_EQ(prefs.selectedSTTModelID(), "parakeet");
    EXPECT_EQ(prefs.currentStyle(), "email");
    EXPECT_TRUE(prefs.onboardingCompleted());

    // Removing an item that is not there is no error and no log line.
    platform::LogCapture capture;
    // A second reset runs with the login item already gone. Launch at login must stay off, and the
    // launch-at-login log channel must stay silent.
    model.resetToDefaults();
    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_TRUE(capture.messages("launch-at-login").empty());
}

// The switch reports the login item's real state: it turns on and off with the file, stays off
// when registration fails, and on loading picks up an item registered by other code.
TEST_F(BehaviorsScreenModelTest, TheLoginItemSwitchShowsWhatTheSystemReports)
{
    model.loadState();
    EXPECT_FALSE(model.launchAtLogin());
    set("Launch at login", true);
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_TRUE(fs::exists(entry()));
    set("Launch at login", false);
    EXPECT_FALSE(fs::exists(entry()));

    // A file where the autostart folder should be: the registration is refused.
    platform::LogCapture capture;
    // Replaces the autostart folder with a plain file of that name, so writing the entry inside it
    // cannot succeed.
    fs::remove_all(config / "autostart");
    std::ofstream(config / "autostart") << "not a folder";
    set("Launch at login", true);
    EXPECT_FALSE(model.launchAtLogin());
    ASSERT_EQ(capture.messages("launch-at-login").size(), 1u);
    // rfind with position 0 matches only at the start of the message, so this checks the message
    // prefix. The reason that follows the prefix is left unchecked.
    EXPECT_EQ(capture.messages("launch-at-login")[0].rfind("Could not register the login item: ", 0), 0u);

    // Made elsewhere before the screen shows: loading reads it.
    fs::remove(config / "autostart");
    // This second model is built before the entry exists. It then shows true after loadState,
    // which proves loading reads the system's state rather than anything kept from construction.
    BehaviorsScreenModel other(context(), behaviorSettings, loginItem, reads());
    ASSERT_TRUE(setLaunchAtLogin(true, loginItem));
    other.loadState();
    EXPECT_TRUE(other.launchAtLogin());
}

// Undetermined microphone access still counts as having permission; only a denial clears the flag.
// The accessibility flag follows trusted directly.
TEST_F(BehaviorsScreenModelTest, PermissionFlags)
{
    struct Case {
        Access microphone;
        bool trusted;
        bool hasMicrophone;
    };
    const Case cases[] = {
        {Access::granted, true, true},
        {Access::undetermined, true, true},
        {Access::denied, false, false},
        {Access::granted, false, true},
    };
    model.loadState();
    for (const Case& c : cases) {
        microphone = c.microphone;
        trusted = c.trusted;
        // Started holds the refresh task. waitUntil spins the event loop until the task has ended,
        // and get() then collects its outcome before the flags are checked.
        Started refreshed(model.refreshPermissions());
        ASSERT_TRUE(waitUntil([&] { return refreshed.ended(); }, "the permissions to be read"));
        refreshed.get();
        // The enum is cast to int so that a failure message prints which case failed.
        EXPECT_EQ(model.hasMicrophonePermission(), c.hasMicrophone) << int(c.microphone);
        EXPECT_EQ(model.hasAccessibilityPermission(), c.trusted);
    }
}

// Uses the real system reads with a fake that reports whether an input opens. The microphone flag
// must follow that answer both ways, so an input that fails to open counts as refused.
TEST_F(BehaviorsScreenModelTest, TheSystemReadCountsAnInputThatDoesNotOpenAsRefused)
{
    platform::FakeKeyPoster keys;
    platform::FakeSystemSettings settings;
    std::atomic<bool> opens;
    Permissions permissions{Permissions::answering([&opens] { return opens.load(); })};
    BehaviorsScreenModel system(context(), behaviorSettings, loginItem,
                                PermissionReads::system(permissions, keys, settings));
    for (const bool opening : {false, true}) {
        opens = opening;
        Started refreshed(system.refreshPermissions());
        ASSERT_TRUE(waitUntil([&] { return refreshed.ended(); }, "the permissions to be read"));
        refreshed.get();
        EXPECT_EQ(system.hasMicrophonePermission(), opening);
    }
}

// Starts two refreshes that overlap and lets the older one finish last. The model must keep the
// newer answer and drop the older, late denial.
TEST_F(BehaviorsScreenModelTest, AnOlderMicrophoneAnswerLosesToANewerOne)
{
    // The first read waits on the clock; the second answers at once.
    int reads = 0;
    BehaviorsScreenModel slow(context(), behaviorSettings, loginItem,
                              {[&]() -> QCoro::Task<Access> {
                                   // Counts calls, so only the first read sleeps one second on the
                                   // test clock and then answers denied. Every later read answers
                                   // granted at once.
                                   const bool first = ++reads == 1;
                                   if (first)
                                       co_await clock().sleep(1.0);
                                   co_return first ? Access::denied : Access::granted;
                               },
                               [] { return true; },
                               {}});
    // This first refresh is never awaited; it stays suspended on the clock while the second
    // refresh runs.
    slow.refreshPermissions();
    Started refreshed(slow.refreshPermissions());
    ASSERT_TRUE(waitUntil([&] { return refreshed.ended(); }, "the newer permissions read"));
    refreshed.get();
    EXPECT_TRUE(slow.hasMicrophonePermission());
    // Advancing the clock by the full second wakes the first read, and settle lets it finish with
    // its denial.
    clock().advance(1.0);
    settle();
    EXPECT_TRUE(slow.hasMicrophonePermission()) << "the stale denial is dropped";
}

TEST_F(BehaviorsScreenModelTest, AFailedSaveKeepsTheChangeWithoutAMessage)
{
    model.loadState();
    // Makes the next save fail once. The change stays in memory as a pending edit, and no message
    // is shown.
    context().injectFailure(platform::StoreOperation::save, 1);
    set("Play a sound", true);
    EXPECT_TRUE(model.value(behavior("Play a sound")));
    EXPECT_TRUE(context().hasChanges());
    set("Trim silence", false);
    // The following set saves successfully, and that save writes the earlier pending change as
    // well, leaving nothing unsaved.
    EXPECT_FALSE(context().hasChanges()) << "the next save writes both";
}

TEST_F(BehaviorsScreenModelTest, ARecordChangedElsewhereIsAnnounced)
{
    model.loadState();
    settle();
    QSignalSpy changed(&model, &BehaviorsScreenModel::changed);
    // Changes the record from outside the model, without going through setValue. After the event
    // loop settles, the model must announce changed and read the new value.
    row().setPlaySound(true);
    settle();
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(model.value(behavior("Play a sound")));
}

} // namespace
} // namespace parlane
