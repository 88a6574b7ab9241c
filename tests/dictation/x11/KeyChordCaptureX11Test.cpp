// A capture against the real kit: while it runs, a chord a bind holds reaches our focused window as a chord
// instead of firing the bind; after it ends, the bind fires again.
#include "dictation/KeyBinds.h"
#include "dictation/KeyChordCapture.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "support/TempDir.h"
#include "support/x11/X11TestClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace parlane;
using platform::KeyChord;

namespace {

// Runs the event loop until `done` or two seconds have gone by (the X server's round trip, not a timer of ours).
template <class F>
bool pumpUntil(platform::HotKeyKit& kit, F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        kit.sync();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(KeyChordCaptureX11, ACapturedChordReachesTheCaptureInsteadOfItsBind)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    parlane::testing::X11TestClient other;
    ASSERT_TRUE(other.connected());
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.capture.x11", dir / "capture.plist"};
    platform::HotKeyKit kit(defaults);
    platform::ScopedSharedHotKeyKit installed(kit);
    int fired = 0;
    const auto connection = kit.onKeyUp(startRecordingBindName(), [&] { ++fired; });
    const KeyChord chord = *startRecordingBindName().defaultChord;
    ASSERT_TRUE(kit.isGrabbed(startRecordingBindName()));

    QLineEdit window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setFocus();

    KeyChordCapture capture;
    std::optional<std::optional<KeyChord>> delivered;
    capture.start([&](std::optional<KeyChord> chord) { delivered = chord; });
    EXPECT_FALSE(kit.isGrabbed(startRecordingBindName()));
    other.pressAndRelease(chord);
    ASSERT_TRUE(pumpUntil(kit, [&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, chord);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(window.text(), "");

    // The capture ended on that press: the bind is live again.
    ASSERT_TRUE(kit.isGrabbed(startRecordingBindName()));
    other.pressAndRelease(chord);
    EXPECT_TRUE(pumpUntil(kit, [&] { return fired == 1; }));

    capture.start([&](std::optional<KeyChord> chord) { delivered = chord; });
    capture.stop();
    other.pressAndRelease(chord);
    EXPECT_TRUE(pumpUntil(kit, [&] { return fired == 2; })) << "after stop the bind fires again";
}

} // namespace
