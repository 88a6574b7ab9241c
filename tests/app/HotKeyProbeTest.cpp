/*
 * Checks probeHotKeyAvailability against a HotKeyKit. With no display server, every bound chord
 * reports available, and a bind whose chord is cleared is left out of the map. On a live X
 * display, probing a chord the kit already grabs leaves that grab working. A chord grabbed by
 * another client reports unavailable and stays with that client.
 */
#include "app/HotKeyProbe.h"

#include "dictation/KeyBinds.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "support/TempDir.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

using namespace parlane;
using platform::HotKeyKit;
using platform::KeyChord;
namespace carbon = platform::carbon;

TEST(HotKeyProbe, WithoutADisplayEveryChordIsAvailableAndABindWithoutOneIsLeftOut)
{
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.probe", dir / "probe.plist"};
    HotKeyKit kit(defaults, HotKeyKit::Server::none);
    // Clearing openHistory's chord is why that bind is missing from the expected map.
    kit.setChord(KeyBind::withID("openHistory").name, std::nullopt);
    const auto probed = probeHotKeyAvailability(kit,
                                                {KeyBind::withID("startRecording"), KeyBind::withID("openHistory"),
                                                 KeyBind::withID("cycleStyle")});
    EXPECT_EQ(probed, (std::map<std::string, bool>{{"startRecording", true}, {"cycleStyle", true}}));
}

// The kit on the X server the tests run with, beside another client that types and grabs chords.
TEST(HotKeyProbe, OnX11OurLiveChordStaysGrabbedAndAnotherProgramsChordIsUnavailable)
{
    if (!parlane::testing::X11TestClient::displayNamed())
        GTEST_SKIP() << "no X display";
    parlane::testing::X11TestClient other; // holds the display's test lock for as long as the kit grabs
    ASSERT_TRUE(other.connected()) << "the X server at $DISPLAY does not answer";
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.probe", dir / "probe.plist"};
    HotKeyKit kit(defaults);
    ASSERT_TRUE(kit.hasDisplay());

    const KeyBind dictation = KeyBind::withID("startRecording");
    int fired = 0;
    // Registering a key-up handler makes the kit grab the chord; `handler` must stay alive for the
    // handler to remain registered.
    auto handler = kit.onKeyUp(dictation.name, [&] { ++fired; });
    ASSERT_TRUE(kit.isGrabbed(dictation.name));
    EXPECT_EQ(probeHotKeyAvailability(kit, {dictation}), (std::map<std::string, bool>{{"startRecording", true}}));
    EXPECT_TRUE(kit.isGrabbed(dictation.name));
    other.pressAndRelease(*kit.chord(dictation.name));
    // sync lets the kit handle the key events the other client sent, so a still-working grab shows
    // up as exactly one call.
    kit.sync();
    EXPECT_EQ(fired, 1) << "the probe left the live grab in place";

    // A chord another program grabbed: unavailable, and that program keeps it.
    const KeyChord held{carbon::key::h, carbon::controlKey | carbon::shiftKey | carbon::optionKey};
    const KeyBind history = KeyBind::withID("openHistory");
    kit.disable({history.name});
    kit.setChord(history.name, held);
    ASSERT_TRUE(other.grab(held));
    EXPECT_EQ(probeHotKeyAvailability(kit, {history}), (std::map<std::string, bool>{{"openHistory", false}}));
    EXPECT_FALSE(kit.isChordAvailable(held)) << "the other program still holds it";
    // Released so the other client's grab does not outlast the test.
    other.ungrab(held);
}
