/*
 * Checks the key-bind actions outside a running take: cycling the current style, the finish,
 * cancel and pause commands, finding the newest stored take, pasting the last result and
 * registering the handlers. The fixture wires a real TextDelivery and TakeCommands to a fake
 * clipboard, key poster, workspace and window inspector, plus an in-memory store and a
 * ManualClock. Pastes and clipboard restores therefore happen only when a test advances the clock.
 * Members are built in declaration order, and each later member relies on the earlier ones.
 */
#include "dictation/KeyBindActions.h"
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/TakeCommands.h"
#include "dictation/TextDelivery.h"

#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"
#include "support/platform/async/ManualClock.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/workspace/FakeWorkspace.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "support/TempDir.h"
#include "support/dictation/TakePanelDouble.h"

#include <gtest/gtest.h>

using namespace parlane;
using platform::RunningApplication;

namespace {

const RunningApplication kEditorApp{4242, 0x400001, "Editor"};

class KeyBindActionsTest : public ::testing::Test {
protected:
    // Inserts and saves a preferences record, returning it so a test can change settings and save
    // again.
    std::shared_ptr<UserPreferences> addPreferences()
    {
        auto preferences = std::make_shared<UserPreferences>();
        context().insert(preferences);
        context().save();
        return preferences;
    }
    // Stores a take dated minutesAgo before now with the given raw and edited text, so tests can
    // insert takes out of date order.
    void addTake(std::string raw, std::string edited, int minutesAgo)
    {
        context().insert(
            std::make_shared<DictationSession>(platform::Uuid::random(),
                                               std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo), 3.0,
                                               std::nullopt, std::move(raw), "", std::move(edited), "parakeet",
                                               std::nullopt, "en", std::vector<std::string>{}, false));
        context().save();
    }
    platform::ModelContext& context() { return container->mainContext(); }

    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.actions", dir / "actions.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    std::unique_ptr<platform::ModelContainer> container = platform::ModelContainer::inMemory(recordSchema());
    platform::ManualClock clock;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeWorkspace workspace;
    platform::FakeWindowInspector inspector;
    TextDelivery delivery{{clipboard, keys, workspace, {}, {}, &inspector}, clock};
    parlane::testing::TakePanelDouble panel;
    RecordingCoordinator coordinator;
    TakeCommands commands{coordinator, panel, workspace, delivery, {}};
};

TEST_F(KeyBindActionsTest, CycleStyleWrapsToTheFirstSavesAndShowsTheHUD)
{
    std::vector<StyleID> shown;
    const auto show = [&](const Style& style) { shown.push_back(style.id); };
    // With no preferences record there is no current style to move from, so the cycle neither
    // saves nor shows.
    cycleStyleFromBind(*container, show);
    EXPECT_TRUE(shown.empty()) << "no preferences record: nothing changes and no HUD";

    const auto preferences = addPreferences();
    const auto ids = StyleRoster::cycleList(context());
    ASSERT_GE(ids.size(), 3u);
    // Starting at the last style checks the wrap: the next cycle lands on the first style, and the
    // one after on the second.
    preferences->setCurrentStyle(ids.back().rawValue);
    context().save();
    cycleStyleFromBind(*container, show);
    EXPECT_EQ(shown, std::vector<StyleID>{ids.front()});
    EXPECT_EQ(fetchPreferences(context())->currentStyleID(), ids.front());
    EXPECT_FALSE(context().hasChanges()) << "saved";
    cycleStyleFromBind(*container, show);
    EXPECT_EQ(shown.back(), ids.at(1));
}

TEST_F(KeyBindActionsTest, FinishCancelAndPauseReachTheTakeOnlyWhileOneIsUp)
{
    // Each command must reach the panel only while the coordinator reports a recording; before
    // setIsRecording(true) the panel sees no call.
    const auto askAll = [this] {
        commands.finish();
        commands.cancel();
        commands.togglePause();
    };
    askAll();
    EXPECT_TRUE(panel.calls.empty());
    coordinator.setIsRecording(true);
    askAll();
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"finish", "cancel", "pause"}));
}

TEST_F(KeyBindActionsTest, LatestSessionIsTheNewestTake)
{
    EXPECT_EQ(TakeCommands::latestSession(*container), nullptr);
    // Inserted out of date order, so the result must come from the dates: the take from 1 minute
    // ago is newest.
    addTake("older", "older text", 10);
    addTake("newest", "newest text", 1);
    addTake("middle", "middle text", 5);
    ASSERT_NE(TakeCommands::latestSession(*container), nullptr);
    EXPECT_EQ(TakeCommands::latestSession(*container)->rawTranscript(), "newest");
}

TEST_F(KeyBindActionsTest, PasteLastResultPastesEvenWithAutoPasteOff)
{
    workspace.front = kEditorApp;
    // With no stored take the paste touches nothing, and the clipboard stays empty.
    commands.pasteLastResult(*container);
    EXPECT_EQ(clipboard.text(), std::nullopt) << "no take: nothing";

    addTake("older", "older text", 10);
    addTake("newest", "Newest text.", 1);
    struct Case {
        const char* what;
        bool withPreferences;
        std::optional<bool> alwaysCopy;
        std::optional<std::string> clipboardAfter;
    };
    // Every case pastes the newest edited text even with auto-paste off. Only alwaysCopy decides
    // what the clipboard holds after the restore delay: unset or no record keeps the pasted text,
    // and false gives "before" back.
    const std::vector<Case> cases{
        {"no preferences record", false, std::nullopt, "Newest text."},
        {"unset", true, std::nullopt, "Newest text."},
        {"kept", true, true, "Newest text."},
        {"given back", true, false, "before"},
    };
    std::shared_ptr<UserPreferences> preferences;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is made once, at the first case that wants it, and kept for the later cases,
        // so the case order matters.
        if (c.withPreferences && !preferences)
            preferences = addPreferences();
        if (preferences) {
            preferences->setAutoPaste(false);
            preferences->setAlwaysCopyToClipboard(c.alwaysCopy);
            context().save();
        }
        clipboard.setText("before");
        keys.posted.clear();
        commands.pasteLastResult(*container);
        EXPECT_EQ(clipboard.text(), "Newest text.");
        // The key presses come only after the paste delay, and the restore only after a further
        // restore delay.
        clock.advance(TextDelivery::kPasteDelaySeconds);
        EXPECT_EQ(keys.posted, (std::vector<std::string>{"paste down", "paste up"})) << "pasted into the editor";
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
    }
}

TEST_F(KeyBindActionsTest, PasteLastResultWithAnEmptyFinalTextLeavesTheClipboard)
{
    workspace.front = kEditorApp;
    addTake("older", "older text", 10);
    // The newest take's edited text is empty, so nothing is pasted, even though it has raw text
    // and an older take has edited text.
    addTake("raw", "", 1);
    clipboard.setText("before");
    commands.pasteLastResult(*container);
    clock.advance(1.0);
    EXPECT_EQ(clipboard.text(), "before");
    EXPECT_TRUE(keys.posted.empty());
}

TEST_F(KeyBindActionsTest, RegistrationRetiresSwitchesTheInTakeBindsOffAndWiresTheHandlers)
{
    // The in-take binds are switched on first, so the test can see the registration turn them off
    // and set the retire flag.
    kit.enable(names(KeyBind::inTake()));
    int opened = 0;
    auto registration = registerKeyBindActions(kit, *container, commands, {{}, [&] { ++opened; }});
    EXPECT_TRUE(defaults.boolForKey(kCollidingDefaultsDidRetireKey));
    for (const auto& bind : KeyBind::inTake())
        EXPECT_FALSE(kit.isEnabled(bind.name)) << bind.id();
    EXPECT_EQ(registration.connections.size(), KeyBind::all().size()) << "one handler per bind";
}

} // namespace
