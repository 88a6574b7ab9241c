/*
 * Tests the key-bind table and the functions built on it: chord text and hints, assigning a chord
 * to a bind and the reasons it can be refused, resets, retiring old default chords, and switching
 * the in-take binds with a take. Each KeyBindsTest owns a temporary plist-backed UserDefaults, a
 * HotKeyKit over it and a RecordingCoordinator whose callback switches the in-take binds, and it
 * counts kKeyBindsDidChange posts in changes. Most tests run with no X server. KeyBindsX11
 * connects the kit to $DISPLAY and uses a second test client to type chords and hold grabs, so
 * grabs, refusals and firing are exercised end to end.
 */
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"

#include "platform/async/MainThread.h"
#include "platform/async/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/log/LogCapture.h"
#include "support/TempDir.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <map>

using namespace parlane;
using platform::HotKeyKit;
using platform::KeyChord;
using platform::UserDefaults;
namespace carbon = platform::carbon;
namespace key = platform::carbon::key;

namespace {

constexpr auto ctrlOptCmd = carbon::controlKey | carbon::optionKey | carbon::cmdKey;

// Key binds over a kit of their own (fresh defaults), with a coordinator that switches its in-take binds as the
// application's does.
class KeyBindsTest : public ::testing::Test {
protected:
    // With Server::none no test client is made, so x11 stays null and the kit has no display.
    // Members are built in declaration order, so dir and defaults already exist when kit is built
    // over defaults. KeyBindsX11 passes fromEnvironment to get a client.
    explicit KeyBindsTest(HotKeyKit::Server server = HotKeyKit::Server::none)
        : x11(server == HotKeyKit::Server::none ? nullptr : std::make_unique<parlane::testing::X11TestClient>()),
          kit(defaults, server)
    {
    }

    // Every kKeyBindsDidChange post bumps changes. The connection is kept in posts so the observer
    // stays registered for the rest of the test.
    void SetUp() override
    {
        posts = platform::NotificationCenter::defaultCenter().addObserver(kKeyBindsDidChange,
                                                                          [this](const auto&) { ++changes; });
    }

    // Looks the bind up by id and returns the chord the kit stores for it. This is nullopt when
    // the bind has been cleared.
    std::optional<KeyChord> chordOf(const std::string& name) { return kit.chord(KeyBind::withID(name).name); }
    // Reads the enabled state of each in-take bind. Both flags start true and can only fall, so a
    // mixed state (for example two on and one off) clears both and fails the expectation below.
    bool inTakeEnabled()
    {
        bool all = true, none = true;
        for (const auto& b : KeyBind::inTake()) {
            all = all && kit.isEnabled(b.name);
            none = none && !kit.isEnabled(b.name);
        }
        EXPECT_TRUE(all || none) << "the three in-take binds switch together";
        // Returns false for the mixed state too, after the expectation has reported it.
        return all;
    }

    // Each chord offered to its bind gets its answer; only an assigned one is stored and announced.
    struct Assignment {
        KeyChord chord;
        const char* bind;
        ChordAssignment answer;
    };
    // For each case, snapshots the bind's chord and the post count, then offers the chord with the
    // coordinator's current take state. Only an assigned answer may replace the chord and add
    // exactly one post. Any refusal must leave both unchanged.
    void expectAnswers(const std::vector<Assignment>& cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(chordText(kit, c.chord) + " for " + c.bind);
            // Taken before the call so a refusal can be checked against the chord that was already
            // there.
            const auto before = chordOf(c.bind);
            const int posted = changes;
            const bool stored = c.answer == ChordAssignment::assigned();
            EXPECT_EQ(assignChord(kit, c.chord, c.bind, coordinator.isRecording()), c.answer);
            EXPECT_EQ(chordOf(c.bind), stored ? std::optional(c.chord) : before);
            EXPECT_EQ(changes, posted + (stored ? 1 : 0));
        }
    }

    // Made first and gone last: it holds the display's test lock for as long as the kit holds grabs.
    std::unique_ptr<parlane::testing::X11TestClient> x11;
    // Holds the plist that defaults writes. A second UserDefaults can reopen it under the same
    // domain and path to check what was persisted.
    parlane::testing::TempDir dir;
    UserDefaults defaults{"test.keybinds", dir / "keybinds.plist"};
    HotKeyKit kit;
    // The callback receives the new take state and enables the in-take binds only while recording.
    // TheInTakeSwitchFollowsTheTake shows it runs when the main queue drains, not inside
    // setIsRecording.
    RecordingCoordinator coordinator{[this](bool recording) { setInTakeBindsEnabled(kit, recording); }};
    platform::Connection posts;
    int changes = 0;
};

// Pins the table order and the in-take subset in that order. It also checks that group raw names
// round-trip and that an unknown raw name such as "global" parses to nullopt.
TEST(KeyBindTable, NineBindsInGroupOrder)
{
    std::vector<std::string> ids;
    for (const auto& b : KeyBind::all())
        ids.push_back(b.id());
    EXPECT_EQ(ids,
              (std::vector<std::string>{"startRecording", "startTranscriptOnly", "cycleStyle", "finishRecording",
                                        "cancelRecording", "pauseRecording", "pasteLastResult", "openHistory",
                                        "repolishLast"}));
    std::vector<std::string> inTake;
    for (const auto& b : KeyBind::inTake())
        inTake.push_back(b.title);
    EXPECT_EQ(inTake, (std::vector<std::string>{"Finish and polish", "Cancel", "Pause"}));
    EXPECT_EQ(binds(KeyBindGroup::anywhere).front().title, "Paste last result");
    EXPECT_EQ(KeyBind::withID("finishRecording").detail, std::nullopt);
    EXPECT_EQ(KeyBind::withID("openHistory").detail, std::nullopt);
    EXPECT_EQ(KeyBind::withID("repolishLast").detail, "Run the last recording through a different style");
    EXPECT_EQ(toRaw(KeyBindGroup::whileRecording), "While recording");
    EXPECT_EQ(fromRaw<KeyBindGroup>("Anywhere"), KeyBindGroup::anywhere);
    EXPECT_EQ(fromRaw<KeyBindGroup>("global"), std::nullopt);
    EXPECT_EQ(startRecordingBindName().rawValue, "startRecording");
    EXPECT_EQ(startRecordingBindName().defaultChord, (KeyChord{key::space, carbon::controlKey | carbon::optionKey}));
}

// Chords the stock shortcuts of GNOME, KDE Plasma, Xfce and Openbox hold; none may be a default. Alt+Space is
// the window menu (KRunner on Plasma) on all four.
TEST(KeyBindTable, DefaultsStayClearOfTheDesktopsOwnShortcuts)
{
    constexpr auto alt = carbon::optionKey;
    constexpr auto ctrl = carbon::controlKey;
    constexpr auto shift = carbon::shiftKey;
    constexpr auto super = carbon::cmdKey;
    // Key codes given as bare numbers carry their key in the trailing comment.
    const std::vector<KeyChord> desktopChords{
        {key::space, alt},               // window menu; KRunner
        {key::space, super},             // GNOME: next input source
        {key::space, super | shift},     // GNOME: previous input source
        {key::r, ctrl | alt | shift},    // GNOME Shell: screencast
        {key::v, super},                 // GNOME Shell: notification list
        {key::h, super},                 // GNOME: hide window
        {key::p, super},                 // GNOME, Xfce: displays
        {key::r, super},                 // Xfce: app finder
        {key::r, super | ctrl},          // Plasma: Klipper's action on the clipboard
        {17, ctrl | alt},                // T: terminal
        {2, ctrl | alt},                 // D: Xfce's show desktop
        {37, ctrl | alt},                // L: Xfce's lock screen
        {key::escape, ctrl | alt},       // Xfce, GNOME
        {key::tab, alt},                 // window switching everywhere
    };
    // A bind without a default chord compares unequal to every entry, so it passes this check.
    for (const auto& b : KeyBind::all())
        for (const auto& held : desktopChords)
            EXPECT_NE(b.name.defaultChord, held) << b.id();
    // Transcript only is dictation's chord with one more modifier; the other global binds share theirs.
    const KeyChord start = *KeyBind::withID("startRecording").name.defaultChord;
    EXPECT_EQ(KeyBind::withID("startTranscriptOnly").name.defaultChord,
              (KeyChord{start.keyCode, start.modifiers | shift}));
    EXPECT_EQ(KeyBind::withID("pauseRecording").name.defaultChord, (KeyChord{key::p, start.modifiers}));
    // With startRecording on Ctrl+Alt, these four come out as Ctrl+Alt+Super, for example
    // "Ctrl+Alt+Super+Y" for cycleStyle in ChordTextAndHint.
    for (const char* name : {"cycleStyle", "pasteLastResult", "openHistory", "repolishLast"})
        EXPECT_EQ(KeyBind::withID(name).name.defaultChord->modifiers, start.modifiers | super) << name;
}

// Modifier names are written in the fixed order Ctrl, Alt, Shift, Super, whatever order the flags
// were combined in. Return and keypad Enter both read "Enter", and a missing chord reads as an
// empty string.
TEST_F(KeyBindsTest, ChordTextAndHint)
{
    const std::vector<std::pair<std::optional<KeyChord>, std::string>> cases{
        {KeyBind::withID("startRecording").name.defaultChord, "Ctrl+Alt+Space"},
        {KeyBind::withID("startTranscriptOnly").name.defaultChord, "Ctrl+Alt+Shift+Space"},
        {KeyBind::withID("cycleStyle").name.defaultChord, "Ctrl+Alt+Super+Y"},
        {KeyBind::withID("finishRecording").name.defaultChord, "Enter"},
        {KeyBind::withID("cancelRecording").name.defaultChord, "Esc"},
        {KeyBind::withID("pauseRecording").name.defaultChord, "Ctrl+Alt+P"},
        {KeyChord{key::keypadEnter, 0}, "Enter"},
        {KeyChord{key::one, carbon::shiftKey | carbon::cmdKey}, "Shift+Super+1"},
        {KeyChord{key::upArrow, carbon::controlKey | carbon::shiftKey}, "Ctrl+Shift+Up"},
        {KeyChord{key::space, carbon::optionKey}, "Alt+Space"},
        {KeyChord{key::v, carbon::cmdKey}, "Super+V"},
        {KeyChord{key::tab, carbon::optionKey | carbon::shiftKey}, "Alt+Shift+Tab"},
        {KeyChord{51, carbon::controlKey}, "Ctrl+Backspace"},
        {KeyChord{117, 0}, "Delete"},
        {KeyChord{123, 0}, "Left"},
        {KeyChord{124, 0}, "Right"},
        {KeyChord{125, 0}, "Down"},
        {KeyChord{115, 0}, "Home"},
        {KeyChord{119, 0}, "End"},
        {KeyChord{116, carbon::shiftKey}, "Shift+Page Up"},
        {KeyChord{121, 0}, "Page Down"},
        {KeyChord{96, 0}, "F5"},
        {KeyChord{96, carbon::allModifiers}, "Ctrl+Alt+Shift+Super+F5"},
        {std::nullopt, ""},
    };
    for (const auto& [chord, text] : cases)
        EXPECT_EQ(chordText(kit, chord), text);
    // Each modifier name keeps its trailing "+" so the result can be put directly before a key
    // name.
    EXPECT_EQ(modifierGlyphs(carbon::allModifiers), "Ctrl+Alt+Shift+Super+");
    EXPECT_EQ(modifierGlyphs(0), "");
    EXPECT_EQ(bindHint("Ctrl+Alt+Space"), "Press Ctrl+Alt+Space, talk, and press it again");
    EXPECT_EQ(bindHint("Ctrl+Alt+Space", true),
              "Another app holds Ctrl+Alt+Space \u2014 pick a new key in Key Binds");
    // An empty chord text yields no hint, whether or not the chord is held elsewhere.
    EXPECT_EQ(bindHint(""), std::nullopt);
    EXPECT_EQ(bindHint("", true), std::nullopt);
}

// Offering a bind its own current chord answers assigned but is a no-op. No kKeyBindsDidChange is
// posted, and no defaults entry is written under the bind's key.
TEST_F(KeyBindsTest, AssigningABindItsOwnChordWritesAndPostsNothing)
{
    EXPECT_EQ(assignChord(kit, *KeyBind::withID("startRecording").name.defaultChord, "startRecording",
                          coordinator.isRecording()),
              ChordAssignment::assigned());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(defaults.object(HotKeyKit::defaultsKey("startRecording")).has_value());
}

// Return is finishRecording's default chord (shown as "Enter" above). It is refused for
// startRecording even with no take up, so the clash check covers the in-take binds whether or not
// they are enabled.
TEST_F(KeyBindsTest, AChordAnotherBindHoldsIsRefusedWithItsTitle)
{
    const KeyChord returnKey{key::returnKey, 0};
    const auto answer = assignChord(kit, returnKey, "startRecording", coordinator.isRecording());
    EXPECT_EQ(answer, ChordAssignment::takenBy("Finish and polish")) << "also with no take up";
    EXPECT_EQ(refusalText(kit, returnKey, answer), "Enter already belongs to Finish and polish.");
    EXPECT_EQ(refusalText(kit, *KeyBind::withID("startRecording").name.defaultChord, ChordAssignment::unavailable()),
              "Ctrl+Alt+Space is unavailable — the desktop or another app already holds it.");
    // An assigned answer has no refusal text.
    EXPECT_EQ(refusalText(kit, returnKey, ChordAssignment::assigned()), std::nullopt);
    EXPECT_EQ(chordOf("startRecording"), KeyBind::withID("startRecording").name.defaultChord);
    EXPECT_EQ(changes, 0);

    // Two binds on one chord: the first in table order is named.
    const KeyChord f6{97, 0};
    // Both binds are put on one chord. cycleStyle precedes repolishLast in KeyBind::all(), so it
    // is the one reported to any other bind.
    kit.setChord(KeyBind::withID("repolishLast").name, f6);
    kit.setChord(KeyBind::withID("cycleStyle").name, f6);
    EXPECT_EQ(clashingBind(kit, f6, "startRecording")->id(), "cycleStyle");
    // The bind being asked about is skipped, so cycleStyle sees repolishLast as the holder.
    EXPECT_EQ(clashingBind(kit, f6, "cycleStyle")->id(), "repolishLast");
    // A bind without a chord never clashes.
    kit.setChord(KeyBind::withID("openHistory").name, std::nullopt);
    // Once openHistory is cleared, nothing is reported for this chord.
    EXPECT_EQ(clashingBind(kit, KeyChord{key::h, ctrlOptCmd}, "startRecording"), std::nullopt);
}

// A global grab takes the key from every other program: an always-on bind needs Ctrl, Alt or Super, unless its key
// types nothing there. The in-take binds hold their keys only while a take is up.
TEST_F(KeyBindsTest, AnAlwaysOnBindRefusesAChordThatTakesTypingKeys)
{
    // Cases mix always-on binds, which are refused typing keys without Ctrl, Alt or Super, and the
    // in-take cancelRecording and pauseRecording, which accept bare A and Shift+Space.
    const auto refused = ChordAssignment::needsModifier();
    const auto assigned = ChordAssignment::assigned();
    // Bare Return for startRecording answers takenBy, not needsModifier, so a clash is reported
    // ahead of the missing modifier. Ctrl+A answers commandChord, the rule in the next test.
    const std::vector<Assignment> cases{
        {{key::a, 0}, "startRecording", refused},
        {{key::a, carbon::shiftKey}, "openHistory", refused},
        {{key::space, 0}, "cycleStyle", refused},
        {{key::tab, 0}, "pasteLastResult", refused},
        {{key::leftArrow, carbon::shiftKey}, "repolishLast", refused},
        {{key::deleteKey, 0}, "startTranscriptOnly", refused},
        {{key::returnKey, 0}, "startRecording", ChordAssignment::takenBy("Finish and polish")},
        {{96, 0}, "startRecording", assigned},             // F5
        {{90, carbon::shiftKey}, "openHistory", assigned}, // Shift+F20
        {{0x103, 0}, "cycleStyle", assigned},              // F24
        {{0x110, 0}, "pasteLastResult", assigned},         // Play
        {{key::a, carbon::controlKey}, "cycleStyle", ChordAssignment::commandChord()},
        {{key::one, carbon::optionKey}, "pasteLastResult", assigned},
        {{key::space, carbon::cmdKey}, "repolishLast", assigned},
        {{key::a, 0}, "cancelRecording", assigned},
        {{key::space, carbon::shiftKey}, "pauseRecording", assigned},
    };
    expectAnswers(cases);
    // The refusal text spells out the chord and asks for Ctrl+Alt or Super.
    EXPECT_EQ(refusalText(kit, KeyChord{key::a, carbon::shiftKey}, refused),
              "Shift+A would stop working in every other app \u2014 add Ctrl+Alt or Super.");
}

// Ctrl and Ctrl+Shift with a key that types or edits are the commands of every program (undo, copy, suspend, quit,
// a word left): an always-on bind needs Alt or Super with them. Space, the function and media keys stay free.
TEST_F(KeyBindsTest, AnAlwaysOnBindRefusesAChordThatShadowsTheCommandsOfOtherPrograms)
{
    // Each refused case is Ctrl or Ctrl+Shift on a typing or editing key for an always-on bind.
    // Adding Alt or Super, as in the cases below, turns the same key into an assigned answer.
    constexpr auto ctrl = carbon::controlKey;
    constexpr auto ctrlShift = carbon::controlKey | carbon::shiftKey;
    const auto refused = ChordAssignment::commandChord();
    const auto assigned = ChordAssignment::assigned();
    // Ctrl with Space, a function key or a media key is assigned, so the rule only covers typing
    // and editing keys.
    const std::vector<Assignment> cases{
        {{6, ctrl}, "cycleStyle", refused},                  // Ctrl+Z
        {{8, ctrl}, "startRecording", refused},              // Ctrl+C
        {{12, ctrl}, "openHistory", refused},                // Ctrl+Q, the window's own Quit
        {{6, ctrlShift}, "repolishLast", refused},           // Ctrl+Shift+Z
        {{key::one, ctrl}, "pasteLastResult", refused},      // Ctrl+1
        {{44, ctrlShift}, "startTranscriptOnly", refused},   // Ctrl+Shift+/
        {{key::tab, ctrl}, "cycleStyle", refused},
        {{key::returnKey, ctrlShift}, "cycleStyle", refused},
        {{key::keypadEnter, ctrl}, "cycleStyle", refused},
        {{key::deleteKey, ctrl}, "cycleStyle", refused},     // Backspace
        {{key::forwardDelete, ctrl}, "cycleStyle", refused}, // Delete
        {{key::home, ctrl}, "cycleStyle", refused},
        {{key::end, ctrlShift}, "cycleStyle", refused},
        {{key::pageUp, ctrl}, "cycleStyle", refused},
        {{key::pageDown, ctrl}, "cycleStyle", refused},
        {{key::leftArrow, ctrlShift}, "cycleStyle", refused},
        {{key::upArrow, ctrl}, "cycleStyle", refused},
        {{6, ctrl}, "pauseRecording", assigned}, // held only while a take is up
        {{6, ctrl | carbon::optionKey}, "cycleStyle", assigned},
        {{8, ctrl | carbon::cmdKey}, "startRecording", assigned},
        {{key::leftArrow, ctrlShift | carbon::optionKey}, "repolishLast", assigned},
        {{key::space, ctrl}, "openHistory", assigned},
        {{key::space, ctrlShift}, "pasteLastResult", assigned},
        {{96, ctrl}, "startTranscriptOnly", assigned},  // Ctrl+F5
        {{111, ctrlShift}, "openHistory", assigned},    // Ctrl+Shift+F12
        {{0x110, ctrl}, "pasteLastResult", assigned},   // Ctrl+Play
    };
    expectAnswers(cases);
    // Unlike the needsModifier text, this one asks only for Alt or Super.
    EXPECT_EQ(refusalText(kit, KeyChord{6, ctrl}, refused),
              "Ctrl+Z is what other apps use for their own commands \u2014 add Alt or Super.");
}

// finishRecording is an in-take bind. Assigning it outside a take stores the chord and posts once,
// but must not enable the bind.
TEST_F(KeyBindsTest, AFreeChordIsStoredAndAnnouncedOnce)
{
    const KeyChord chord{key::r, carbon::controlKey | carbon::shiftKey};
    EXPECT_EQ(assignChord(kit, chord, "finishRecording", coordinator.isRecording()), ChordAssignment::assigned());
    EXPECT_EQ(chordOf("finishRecording"), chord);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(inTakeEnabled()) << "an in-take bind set outside a take stays off";
    // Reopens the same domain and plist with a fresh display-less kit, so the chord must have been
    // written to disk, not just held in memory.
    UserDefaults reread("test.keybinds", dir / "keybinds.plist");
    HotKeyKit again(reread, HotKeyKit::Server::none);
    EXPECT_EQ(again.chord(KeyBind::withID("finishRecording").name), chord);
}

// Clears every chord and turns the in-take binds on, then resets with no take up. Every default
// must come back and the in-take binds must end off, with a single post for the whole reset rather
// than one per bind.
TEST_F(KeyBindsTest, ResetRestoresEveryDefaultAndLeavesTheInTakeBindsOff)
{
    for (const auto& b : KeyBind::all())
        kit.setChord(b.name, std::nullopt);
    kit.enable(names(KeyBind::inTake()));
    resetKeyBinds(kit, coordinator.isRecording());
    for (const auto& b : KeyBind::all())
        EXPECT_EQ(kit.chord(b.name), b.name.defaultChord) << b.id();
    EXPECT_FALSE(inTakeEnabled());
    EXPECT_EQ(changes, 1);
}

// Retirement resets a bind only when its stored chord is exactly one of the retired chords for
// that bind. Different modifiers, or another bind's retired chord, leave it as set.
TEST_F(KeyBindsTest, RetirementTakesBackOnlyTheExactOldChords)
{
    const auto& paste = KeyBind::withID("pasteLastResult").name;
    struct Case {
        KeyChord held;
        bool reset;
    };
    const std::vector<Case> cases{
        {{key::v, carbon::shiftKey | carbon::cmdKey}, true},
        {{key::v, carbon::optionKey | carbon::cmdKey}, false}, // other modifiers
        {{key::y, carbon::shiftKey | carbon::cmdKey}, false},  // another bind's retired chord
    };
    for (const auto& c : cases) {
        // Clearing the flag makes each case behave like a first start-up. Otherwise only the first
        // case would run retirement.
        defaults.remove(kCollidingDefaultsDidRetireKey); // a first start-up
        kit.setChord(paste, c.held);
        // Returns the ids of the binds it reset, so the count is 1 for the match and 0 otherwise.
        const auto names = retireCollidingDefaults(kit, defaults);
        EXPECT_EQ(kit.chord(paste), c.reset ? paste.defaultChord : c.held) << chordText(kit, c.held);
        EXPECT_EQ(names.size(), c.reset ? 1u : 0u) << chordText(kit, c.held);
    }
}

// Both pasteLastResult and openHistory hold a retired chord and are reset, in table order, to
// their defaults. cycleStyle's Shift+Y is not an exact retired chord and stays.
TEST_F(KeyBindsTest, RetirementRunsOncePerDomain)
{
    const auto& paste = KeyBind::withID("pasteLastResult").name;
    const auto& history = KeyBind::withID("openHistory").name;
    kit.setChord(paste, KeyChord{key::v, carbon::shiftKey | carbon::cmdKey});
    kit.setChord(history, KeyChord{key::one, carbon::cmdKey});
    kit.setChord(KeyBind::withID("cycleStyle").name, KeyChord{key::y, carbon::shiftKey}); // the key, other modifiers

    EXPECT_EQ(retireCollidingDefaults(kit, defaults), (std::vector<std::string>{"pasteLastResult", "openHistory"}));
    EXPECT_EQ(kit.chord(paste), (KeyChord{key::v, ctrlOptCmd}));
    EXPECT_EQ(kit.chord(history), history.defaultChord);
    EXPECT_EQ(chordOf("cycleStyle"), (KeyChord{key::y, carbon::shiftKey}));
    // The flag written here is what makes the second call below do nothing.
    EXPECT_TRUE(defaults.boolForKey(kCollidingDefaultsDidRetireKey));

    // A second start-up leaves a retired chord chosen afterwards alone.
    kit.setChord(paste, KeyChord{key::v, carbon::shiftKey | carbon::cmdKey});
    // With the flag set, the same retired chord picked again is kept and nothing is reported.
    EXPECT_TRUE(retireCollidingDefaults(kit, defaults).empty());
    EXPECT_EQ(kit.chord(paste), (KeyChord{key::v, carbon::shiftKey | carbon::cmdKey}));
}

// The fixture's kit has no display, so isChordAvailable answers true even for a bare letter or key
// code 200.
TEST_F(KeyBindsTest, WithoutADisplayEveryChordIsAvailable)
{
    EXPECT_TRUE(isChordAvailable(kit, key::a, 0));
    EXPECT_TRUE(isChordAvailable(kit, 200, carbon::cmdKey));
}

TEST_F(KeyBindsTest, TheInTakeSwitchFollowsTheTake)
{
    // Called directly, the switch acts at once. Afterwards exactly the always-scoped binds stay
    // enabled.
    setInTakeBindsEnabled(kit, true);
    EXPECT_TRUE(inTakeEnabled());
    setInTakeBindsEnabled(kit, false);
    EXPECT_FALSE(inTakeEnabled());
    for (const auto& b : KeyBind::all())
        EXPECT_EQ(kit.isEnabled(b.name), b.scope == KeyBindScope::always) << b.id();

    // setIsRecording defers the callback, so the binds stay off until the main queue is drained.
    coordinator.setIsRecording(true);
    EXPECT_FALSE(inTakeEnabled()) << "the switch comes after the write";
    platform::drainMainQueue();
    EXPECT_TRUE(inTakeEnabled());
    // Switching off by hand and then re-deriving from isRecording restores them while the take is
    // up.
    setInTakeBindsEnabled(kit, false);
    setInTakeBindsEnabled(kit, coordinator.isRecording()); // a take is up
    EXPECT_TRUE(inTakeEnabled());
    // Ending the take is deferred the same way and needs another drain before the binds go off.
    coordinator.setIsRecording(false);
    platform::drainMainQueue();
    EXPECT_FALSE(inTakeEnabled());
}

// The binds on the X server the tests run with.
class KeyBindsX11 : public KeyBindsTest {
protected:
    // Unlike the base fixture, this builds the X11 test client first and points the kit at the
    // server named in the environment.
    KeyBindsX11() : KeyBindsTest(HotKeyKit::Server::fromEnvironment) {}

    // Skips when no display is named and fails when the named server does not answer. Only then
    // does it register the change observer and require that the kit found the display.
    void SetUp() override
    {
        if (!parlane::testing::X11TestClient::displayNamed())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(other.connected()) << "the X server at $DISPLAY does not answer";
        KeyBindsTest::SetUp();
        ASSERT_TRUE(kit.hasDisplay());
    }

    // Types each bind's chord; answers the binds that fired.
    std::vector<std::string> typeAll()
    {
        // The handlers vector keeps each key-up handler registered until the function returns.
        // sync after each press lets the kit handle that press before the next one. Only enabled
        // binds fire, so fired lists the live binds in table order. Every bind must have a chord,
        // since each chord is dereferenced.
        std::vector<std::string> fired;
        std::vector<platform::Connection> handlers;
        for (const auto& b : KeyBind::all())
            handlers.push_back(kit.onKeyUp(b.name, [&fired, id = b.id()] { fired.push_back(id); }));
        for (const auto& b : KeyBind::all()) {
            other.pressAndRelease(*kit.chord(b.name));
            kit.sync();
        }
        return fired;
    }

    // Bound to the client the constructor made, which exists whenever the server is not none.
    parlane::testing::X11TestClient& other = *x11;
};

// Outside a take only the six always-on binds fire. Once enabled, all nine fire. Resetting with no
// take up turns the in-take three back off.
TEST_F(KeyBindsX11, OutsideATakeSixBindsAreLiveInsideAllNine)
{
    setInTakeBindsEnabled(kit, false);
    EXPECT_EQ(typeAll(),
              (std::vector<std::string>{"startRecording", "startTranscriptOnly", "cycleStyle", "pasteLastResult",
                                        "openHistory", "repolishLast"}));
    setInTakeBindsEnabled(kit, true);
    EXPECT_EQ(typeAll().size(), 9u);
    resetKeyBinds(kit, coordinator.isRecording());
    EXPECT_EQ(typeAll().size(), 6u) << "reset leaves the in-take binds off outside a take";
}

TEST_F(KeyBindsX11, AChordAnotherProgramHoldsIsUnavailable)
{
    // The other client grabs the chord first, so the kit's probe finds it held. The answer is
    // unavailable, openHistory keeps its default and nothing is posted.
    const KeyChord held{96, carbon::controlKey | carbon::shiftKey}; // Ctrl+Shift+F5: no command of other programs
    ASSERT_TRUE(other.grab(held));
    const auto answer = assignChord(kit, held, "openHistory", coordinator.isRecording());
    EXPECT_EQ(answer, ChordAssignment::unavailable());
    EXPECT_EQ(refusalText(kit, held, answer),
              "Ctrl+Shift+F5 is unavailable — the desktop or another app already holds it.");
    EXPECT_EQ(chordOf("openHistory"), KeyBind::withID("openHistory").name.defaultChord);
    EXPECT_EQ(changes, 0);
    other.ungrab(held);
}

// The kit's own grab on startRecording's chord must not count as held. The probe answers true and
// the bind still fires once afterwards.
TEST_F(KeyBindsX11, ProbingALiveBindsOwnChordLeavesItLive)
{
    int fired = 0;
    auto handler = kit.onKeyUp(startRecordingBindName(), [&] { ++fired; });
    const auto chord = *kit.chord(startRecordingBindName());
    EXPECT_TRUE(isChordAvailable(kit, chord.keyCode, chord.modifiers));
    other.pressAndRelease(chord);
    kit.sync();
    EXPECT_EQ(fired, 1);
}

// The other client grabs the chord before the handler is added, so the kit's grab fails.
// startDictationChord then reports the chord as held elsewhere, and bindHint turns that into the
// warning text.
TEST_F(KeyBindsX11, ADictationChordAnotherProgramHoldsIsAdvertisedAsTaken)
{
    const auto& start = KeyBind::withID("startRecording");
    EXPECT_EQ(startDictationChord(kit), (StartDictationChord{"Ctrl+Alt+Space", false}));

    // The window manager's grab comes first, as Alt+Space's does on every stock desktop.
    const KeyChord chord = *kit.chord(start.name);
    ASSERT_TRUE(other.grab(chord));
    auto handler = kit.onKeyUp(start.name, [] {});
    EXPECT_FALSE(kit.isGrabbed(start.name)) << "the grab was refused";
    EXPECT_TRUE(isChordHeldElsewhere(kit, start));
    EXPECT_EQ(startDictationChord(kit), (StartDictationChord{"Ctrl+Alt+Space", true}));
    EXPECT_EQ(bindHint(startDictationChord(kit).text, startDictationChord(kit).heldElsewhere),
              "Another app holds Ctrl+Alt+Space — pick a new key in Key Binds");
    // A bind that is not live now (outside a take) is probed.
    setInTakeBindsEnabled(kit, false);
    // pauseRecording is disabled outside a take, so its chord is probed rather than read from a
    // grab. It reads as held only while the other client grabs it.
    const auto& pause = KeyBind::withID("pauseRecording");
    EXPECT_FALSE(isChordHeldElsewhere(kit, pause));
    ASSERT_TRUE(other.grab(*kit.chord(pause.name)));
    EXPECT_TRUE(isChordHeldElsewhere(kit, pause));
    other.ungrab(*kit.chord(pause.name));
    other.ungrab(chord);

    // Without a chord there is nothing to hold.
    kit.setChord(start.name, std::nullopt);
    EXPECT_EQ(startDictationChord(kit), (StartDictationChord{"", false}));
}

TEST_F(KeyBindsX11, ADictationChordTheOtherProgramLetsGoIsGrabbedByTheNextCheck)
{
    // Captures the kit's log so the test can check that the refusal is logged once across repeated
    // checks, and the hand-back once.
    platform::LogCapture log;
    const auto& start = KeyBind::withID("startRecording");
    const KeyChord chord = *kit.chord(start.name);
    ASSERT_TRUE(other.grab(chord));
    int fired = 0;
    auto handler = kit.onKeyUp(start.name, [&] { ++fired; });
    ASSERT_FALSE(kit.isGrabbed(start.name));
    EXPECT_EQ(startDictationChord(kit), (StartDictationChord{"Ctrl+Alt+Space", true}));
    EXPECT_EQ(startDictationChord(kit), (StartDictationChord{"Ctrl+Alt+Space", true})) << "asked again";
    const std::vector<std::string> refusal{"the key chord of \"startRecording\" is held by another program"};
    EXPECT_EQ(log.messages("HotKeyKit"), refusal) << "said once";

    // Once the other client lets go, the next startDictationChord call grabs the chord for the
    // kit. That is why isGrabbed holds afterwards and the press fires exactly once.
    other.ungrab(chord);
    EXPECT_EQ(startDictationChord(kit), (StartDictationChord{"Ctrl+Alt+Space", false}));
    EXPECT_TRUE(kit.isGrabbed(start.name)) << "free is said only of a chord we hold";
    other.pressAndRelease(chord);
    kit.sync();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(log.messages("HotKeyKit"),
              (std::vector<std::string>{
                  refusal.front(),
                  "the key chord of \"startRecording\" was let go by the other program and is ours now"}));
}

} // namespace
