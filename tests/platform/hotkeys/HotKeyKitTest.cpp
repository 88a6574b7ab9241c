/*
 * Tests HotKeyKit two ways: with Server::none it only reads and writes chords in a UserDefaults
 * store backed by a plist in a temporary folder, and under a live X server it takes real grabs
 * while an X11TestClient on its own connection presses keys and competes for the same chords. A
 * name's chord comes from the store, falls back to the name's default when nothing readable is
 * stored, and a cleared chord survives into a new kit. Handlers from onKeyUp drive grabbing: the
 * tests expect the grab to drop when the name is disabled, its handler disconnects, its chord is
 * cleared, or another program holds the chord. The X tests call sync after typing so the kit
 * handles what the server sent before counts are checked. CarbonKeyTable is checked on its own for
 * round trips between codes, keysyms, Qt keys and modifier masks.
 */
#include "platform/hotkeys/CarbonKeyTable.h"
#include "platform/hotkeys/HotKeyKit.h"

#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/log/LogCapture.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TempDir.h"
#include "support/x11/X11TestClient.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QTest>
#include <QThread>

#include <X11/Xlib.h>

using namespace parlane::platform;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;
using parlane::testing::DeferredDeletes;
using parlane::testing::X11TestClient;
namespace key = carbon::key;

namespace {

const HotKeyName kStart{"start", KeyChord{key::space, carbon::optionKey}};
const HotKeyName kHistory{"history", KeyChord{key::h, carbon::controlKey | carbon::optionKey | carbon::cmdKey}};
// A name with no default chord, so chord() gives nullopt until one is set.
const HotKeyName kNoDefault{"unbound", std::nullopt};

class HotKeyKitStore : public ::testing::Test {
protected:
    TempDir dir;
    // Declared between dir and defaults because members initialize in declaration order: file
    // needs dir's path, and defaults needs file.
    std::filesystem::path file = dir / "hotkeys.plist";
    UserDefaults defaults{"test.hotkeys", file};
};

TEST_F(HotKeyKitStore, ChordsClearsAndResetsSurviveANewKit)
{
    const KeyChord f5{96, carbon::shiftKey};
    {
        // The inner scope destroys this kit before the store is reread, so the checks below see
        // only what reached the plist.
        HotKeyKit kit(defaults, HotKeyKit::Server::none);
        EXPECT_EQ(kit.chord(kStart), kStart.defaultChord);
        EXPECT_EQ(kit.chord(kNoDefault), std::nullopt);
        kit.setChord(kStart, f5);
        kit.setChord(kHistory, std::nullopt); // the user cleared it
        EXPECT_EQ(kit.chord(kStart), f5);
        EXPECT_EQ(kit.chord(kHistory), std::nullopt);
    }
    // A second UserDefaults on the same file, so the new kit must find both the set chord and the
    // clearing there.
    UserDefaults reread("test.hotkeys", file);
    HotKeyKit kit(reread, HotKeyKit::Server::none);
    EXPECT_EQ(kit.chord(kStart), f5);
    EXPECT_EQ(kit.chord(kHistory), std::nullopt) << "no chord is stored as such";
    // The empty dictionary is what tells a cleared name apart from one never stored, which would
    // read back as its default.
    EXPECT_EQ(reread.object("hotKeys.history"), DefaultsValue(DefaultsDictionary{}));

    // reset removes each listed name's stored value, so both names fall back to their defaults and
    // the key reads as absent.
    kit.reset({kStart, kHistory});
    EXPECT_EQ(kit.chord(kStart), kStart.defaultChord);
    EXPECT_EQ(kit.chord(kHistory), kHistory.defaultChord);
    EXPECT_FALSE(reread.object("hotKeys.start").has_value());
}

TEST_F(HotKeyKitStore, UnreadableStoredChordsCountAsNeverStored)
{
    // Builds the dictionary shape of a stored chord, with any values, so cases can break one field
    // at a time.
    auto chord = [](DefaultsValue code, DefaultsValue mask) {
        return DefaultsDictionary{{"keyCode", std::move(code)}, {"modifiers", std::move(mask)}};
    };
    // Each case breaks one rule of the shape or its values; every one must read as the default
    // chord, never as a partly read chord.
    const std::vector<std::pair<const char*, DefaultsValue>> cases{
        {"a string", DefaultsValue("option-space")},
        {"a Boolean", DefaultsValue(false)},
        {"an integer", DefaultsValue(49)},
        {"no modifiers", DefaultsValue(DefaultsDictionary{{"keyCode", 49}})},
        {"an unknown key code", DefaultsValue(chord(200, 0))},
        {"a negative key code", DefaultsValue(chord(-1, 0))},
        {"a mask with another bit", DefaultsValue(chord(49, 0x800 | 0x1))},
        {"a key code as text", DefaultsValue(chord("49", 0x800))},
        {"an extra field", DefaultsValue(DefaultsDictionary{{"keyCode", 49}, {"modifiers", 0}, {"x", 1}})},
    };
    HotKeyKit kit(defaults, HotKeyKit::Server::none);
    for (const auto& [what, value] : cases) {
        // The same kit reads after each set, so chord() follows each change made straight on the
        // store.
        defaults.set(HotKeyKit::defaultsKey("history"), value);
        EXPECT_EQ(kit.chord(kHistory), kHistory.defaultChord) << what;
    }
    // The last value has both fields and a mask the kit accepts, showing that the rejections came
    // from the values and not from the kit.
    defaults.set(HotKeyKit::defaultsKey("history"), chord(49, 0x1000 | 0x100));
    EXPECT_EQ(kit.chord(kHistory), (KeyChord{49, 0x1000 | 0x100})) << "a well-formed value still reads";
}

TEST_F(HotKeyKitStore, WithoutADisplayEveryChordIsAvailableAndNothingIsGrabbed)
{
    HotKeyKit kit(defaults, HotKeyKit::Server::none);
    EXPECT_FALSE(kit.hasDisplay());
    int fired = 0;
    auto handler = kit.onKeyUp(kStart, [&] { ++fired; });
    // Without a display every chord counts as available, even code 200, which has no row in the
    // key table.
    EXPECT_TRUE(kit.isChordAvailable(*kStart.defaultChord));
    EXPECT_TRUE(kit.isChordAvailable(KeyChord{200, 0}));
    EXPECT_FALSE(kit.isGrabbed(kStart));
    // Enabled state is still kept with no server to grab on.
    kit.disable({kStart});
    EXPECT_FALSE(kit.isEnabled(kStart));
    kit.enable({kStart});
    EXPECT_TRUE(kit.isEnabled(kStart));
    EXPECT_TRUE(kit.isEnabled(kHistory)) << "names start enabled";
}

TEST_F(HotKeyKitStore, AHandlerMayOutliveItsKit)
{
    auto kit = std::make_unique<HotKeyKit>(defaults, HotKeyKit::Server::none);
    auto handler = kit->onKeyUp(kStart, [] {});
    // The kit is destroyed first; disconnecting afterwards must not reach the freed kit.
    kit.reset();
    handler.disconnect();
}

TEST_F(HotKeyKitStore, KeyTextWithoutADisplay)
{
    HotKeyKit kit(defaults, HotKeyKit::Server::none);
    // Texts expected with no display; 200 has no row and gives an empty string.
    const std::vector<std::pair<std::uint32_t, std::string>> cases{
        {key::y, "Y"},
        {key::one, "1"},
        {key::a, "A"},
        {27, "-"},
        {96, "F5"},
        {90, "F20"},
        {key::returnKey, "Return"},
        {0x103, "F24"},
        {0x110, "Play"},
        {0x117, "Mute"},
        {200, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(kit.keyText(code), text) << code;
}

TEST(CarbonKeyTable, CodesKeysymsAndQtKeysAgree)
{
    // For Qt's Enter key the keypad flag chooses between keypad Enter and Return.
    EXPECT_EQ(carbonKeyForQtKey(Qt::Key_Enter, true)->code, key::keypadEnter);
    EXPECT_EQ(carbonKeyForQtKey(Qt::Key_Return, false)->code, key::returnKey);
    EXPECT_EQ(carbonKeyForQtKey(Qt::Key_Enter, false), nullptr) << "Enter off the keypad is no key of ours";
    EXPECT_EQ(carbonKeyForQtKey(Qt::Key_Up, true)->code, key::upArrow) << "the keypad flag only tells Enter apart";
    EXPECT_EQ(carbonKeyForKeysym(0x59 /* Y */)->code, key::y);
    EXPECT_EQ(carbonKeyForQtKey(Qt::Key_F1, false)->code, key::f1);
    EXPECT_EQ(carbonKey(200), nullptr);
    // Every code has one row and maps back to itself through both other columns.
    for (std::uint32_t code = 0; code < 0x200; ++code) {
        const CarbonKey* row = carbonKey(code);
        if (!row)
            continue;
        EXPECT_EQ(carbonKeyForKeysym(row->keysym), row) << code;
        EXPECT_EQ(carbonKeyForQtKey(row->qtKey, row->keypad), row) << code;
    }
    // Walks masks in steps of 0x100 up to allModifiers; clean drops any bit outside allModifiers
    // so only known bits take the round trips through X and Qt masks.
    for (std::uint32_t mask = 0; mask <= carbon::allModifiers; mask += 0x100) {
        const std::uint32_t clean = mask & carbon::allModifiers;
        EXPECT_EQ(carbonModifiersFromX(xModifiersFromCarbon(clean)), clean);
        EXPECT_EQ(carbonModifiersFromQt(qtModifiersFromCarbon(clean)), clean);
    }
    // KeypadModifier is dropped, leaving only option.
    EXPECT_EQ(carbonModifiersFromQt(Qt::AltModifier | Qt::KeypadModifier), carbon::optionKey);
}

// Under the X server the tests run with: real grabs, real XTest key events.
class HotKeyKitX11 : public HotKeyKitStore {
protected:
    void SetUp() override
    {
        // Skips with no display named, but fails when one is named and does not answer.
        if (!parlane::testing::X11TestClient::displayNamed())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(other.connected()) << "the X server at $DISPLAY does not answer";
        // Built with the default server argument, unlike the store tests, and it must have a
        // display for the grabs below.
        kit = std::make_unique<HotKeyKit>(defaults);
        ASSERT_TRUE(kit->hasDisplay());
    }

    // Types the chord and lets the kit handle what the server sent it.
    void type(KeyChord chord)
    {
        other.pressAndRelease(chord);
        // sync makes the kit handle the queued events now, so counts can be checked straight after
        // without the event loop.
        kit->sync();
    }

    // A separate X connection that sends key events and grabs chords as another program would.
    X11TestClient other;
    std::unique_ptr<HotKeyKit> kit;
};

TEST_F(HotKeyKitX11, ReleasingABoundChordRunsItsHandlerOnceOnTheMainThread)
{
    int fired = 0;
    bool onMain = false;
    auto handler = kit->onKeyUp(kStart, [&] {
        ++fired;
        onMain = isMainThread();
    });
    ASSERT_TRUE(kit->isGrabbed(kStart));

    other.press(*kStart.defaultChord);
    // Press alone, then sync: a count of zero shows the handler waits for the release.
    kit->sync();
    EXPECT_EQ(fired, 0) << "the handler runs on release, not on press";
    other.release(*kStart.defaultChord);
    // Through the event loop this time: the kit's socket notifier delivers the release.
    EXPECT_TRUE(waitUntil([&] { return fired > 0; }, "the release to fire the handler", DeferredDeletes::run));
    // Syncing and processing events after the wait make sure no second delivery is pending, so a
    // count of one proves the release fired once.
    kit->sync();
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(onMain);

    other.setNumLock(true);
    ASSERT_TRUE(other.numLockOn());
    type(*kStart.defaultChord);
    EXPECT_EQ(fired, 2) << "NumLock on does not hide the chord";
    other.setNumLock(false);

    // Space alone and space with an added shift are different chords and must not fire the
    // handler.
    type(KeyChord{key::space, 0});
    type(KeyChord{key::space, carbon::optionKey | carbon::shiftKey});
    EXPECT_EQ(fired, 2) << "other modifiers are another chord";
}

TEST_F(HotKeyKitX11, ADisabledNameNeitherFiresNorHoldsItsGrab)
{
    int fired = 0;
    auto handler = kit->onKeyUp(kHistory, [&] { ++fired; });
    kit->disable({kHistory});
    EXPECT_FALSE(kit->isGrabbed(kHistory));
    type(*kHistory.defaultChord);
    EXPECT_EQ(fired, 0);
    // The other client's grab succeeding shows the kit let go of the chord at the server.
    EXPECT_TRUE(other.grab(*kHistory.defaultChord)) << "another program can take the chord";
    other.ungrab(*kHistory.defaultChord);

    kit->enable({kHistory});
    EXPECT_TRUE(kit->isGrabbed(kHistory));
    type(*kHistory.defaultChord);
    EXPECT_EQ(fired, 1);
    // Enabled again, the kit holds the chord, so the other client is refused.
    EXPECT_FALSE(other.grab(*kHistory.defaultChord));

    handler.disconnect();
    EXPECT_FALSE(kit->isGrabbed(kHistory)) << "no handler, no grab";
}

TEST_F(HotKeyKitX11, AvailabilityProbe)
{
    const KeyChord held{key::v, carbon::controlKey | carbon::shiftKey};
    const KeyChord free{key::r, carbon::controlKey | carbon::shiftKey};
    ASSERT_TRUE(other.grab(held));
    EXPECT_FALSE(kit->isChordAvailable(held));
    EXPECT_TRUE(kit->isChordAvailable(free));
    // The probe grabs and lets go; had it kept the grab, this grab would fail.
    EXPECT_TRUE(other.grab(free)) << "the probe gave the chord back at once";
    other.ungrab(free);
    other.ungrab(held);
    EXPECT_TRUE(kit->isChordAvailable(held)) << "free again once the other program let go";
}

TEST_F(HotKeyKitX11, ProbingOurOwnLiveChordKeepsItsGrab)
{
    int fired = 0;
    auto handler = kit->onKeyUp(kStart, [&] { ++fired; });
    // A chord the kit itself holds counts as available, and probing it must leave the kit's grab
    // in place.
    EXPECT_TRUE(kit->isChordAvailable(*kStart.defaultChord));
    EXPECT_TRUE(kit->isGrabbed(kStart));
    type(*kStart.defaultChord);
    EXPECT_EQ(fired, 1) << "the probe must not drop our own grab";
    EXPECT_FALSE(other.grab(*kStart.defaultChord));
}

TEST_F(HotKeyKitX11, ANewChordMovesTheGrab)
{
    const KeyChord f5{96, 0};
    int fired = 0;
    auto handler = kit->onKeyUp(kStart, [&] { ++fired; });
    kit->setChord(kStart, f5);
    type(f5);
    // The old default no longer fires, so fired stays at one.
    type(*kStart.defaultChord);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(other.grab(*kStart.defaultChord)) << "the old chord was given back";
    other.ungrab(*kStart.defaultChord);

    // Clearing the chord drops the grab entirely.
    kit->setChord(kStart, std::nullopt);
    EXPECT_FALSE(kit->isGrabbed(kStart));
    type(f5);
    EXPECT_EQ(fired, 1);
}

TEST_F(HotKeyKitX11, AChordAnotherProgramHoldsIsNotOurs)
{
    ASSERT_TRUE(other.grab(*kHistory.defaultChord));
    int fired = 0;
    auto handler = kit->onKeyUp(kHistory, [&] { ++fired; });
    // Registering a handler for a chord another program holds does not take it; the ungrab below
    // leaves the server as it was.
    EXPECT_FALSE(kit->isGrabbed(kHistory));
    other.ungrab(*kHistory.defaultChord);
}

// Nobody looks at the chord (the window is closed): the kit tries the refused grab again on its clock until the
// other program lets go, says so once, and stops trying once every grab holds.
TEST_F(HotKeyKitX11, ARefusedGrabIsTriedAgainOnTheClockUntilTheOtherProgramLetsGo)
{
    // The manual clock lets the test move retry time by hand; sleeperCount shows whether a retry
    // is waiting.
    ManualClock clock;
    LogCapture log;
    // Given an explicit server and clock so its retries run on the manual clock.
    HotKeyKit retrying(defaults, HotKeyKit::Server::fromEnvironment, &clock);
    int grabbed = 0;
    QObject::connect(&retrying, &HotKeyKit::refusedChordGrabbed, [&] { ++grabbed; });
    const KeyChord held = *kHistory.defaultChord;
    ASSERT_TRUE(other.grab(held));
    int fired = 0;
    auto handler = retrying.onKeyUp(kHistory, [&] { ++fired; });
    auto ours = retrying.onKeyUp(kStart, [] {});
    ASSERT_FALSE(retrying.isGrabbed(kHistory));
    ASSERT_TRUE(retrying.isGrabbed(kStart));

    // One full period while the chord is still held: still refused, and one more retry waits.
    clock.advance(HotKeyKit::retrySeconds);
    EXPECT_FALSE(retrying.isGrabbed(kHistory));
    EXPECT_EQ(clock.sleeperCount(), 1u) << "still held elsewhere: tried again later";

    other.ungrab(held);
    // Half a second short of the next period nothing happens; the last half second makes the grab.
    clock.advance(HotKeyKit::retrySeconds - 0.5);
    EXPECT_FALSE(retrying.isGrabbed(kHistory)) << "a few seconds apart";
    clock.advance(0.5);
    EXPECT_TRUE(retrying.isGrabbed(kHistory));
    EXPECT_EQ(grabbed, 1);
    EXPECT_EQ(clock.sleeperCount(), 0u) << "nothing runs while every grab holds";
    other.pressAndRelease(held);
    retrying.sync();
    EXPECT_EQ(fired, 1);
    // Each message appears once though the grab was refused on more than one try.
    const auto said = log.messages("HotKeyKit");
    EXPECT_EQ(std::count(said.begin(), said.end(), "the key chord of \"history\" is held by another program"), 1);
    EXPECT_EQ(std::count(said.begin(), said.end(),
                         "the key chord of \"history\" was let go by the other program and is ours now"),
              1);

    // A refused name that is switched off is not tried while it is off.
    retrying.disable({kHistory});
    ASSERT_TRUE(other.grab(held));
    retrying.enable({kHistory});
    // Enabling a refused name schedules a retry again.
    EXPECT_EQ(clock.sleeperCount(), 1u);
    retrying.disable({kHistory});
    // Disabled, the waiting retry runs out without being scheduled again.
    clock.advance(HotKeyKit::retrySeconds);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    other.ungrab(held);
}

TEST_F(HotKeyKitX11, AKeyTheKeyboardLacksIsUnavailableAndNeverGrabbed)
{
    const KeyChord f17{64, 0};
    // Skips where the server's keyboard maps F17's keysym to a keycode, since only a keyboard
    // without it can show this.
    if (XKeysymToKeycode(other.display(), carbonKey(f17.keyCode)->keysym) != 0)
        GTEST_SKIP() << "this server's keyboard has F17";
    EXPECT_FALSE(kit->isChordAvailable(f17));
    int fired = 0;
    auto handler = kit->onKeyUp(kStart, [&] { ++fired; });
    // The chord is kept as the name's though it cannot be grabbed.
    kit->setChord(kStart, f17);
    EXPECT_FALSE(kit->isGrabbed(kStart));
    EXPECT_EQ(kit->chord(kStart), f17) << "the chord is still the name's";
    EXPECT_EQ(kit->keyText(f17.keyCode), "F17");
}

TEST_F(HotKeyKitX11, CharacterKeysReadFromTheKeyboardLayout)
{
    // With a display, these texts must match the ones given without one.
    EXPECT_EQ(kit->keyText(key::y), "Y");
    EXPECT_EQ(kit->keyText(key::one), "1");
    EXPECT_EQ(kit->keyText(96), "F5");
}

} // namespace
