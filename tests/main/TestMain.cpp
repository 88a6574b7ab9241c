// Test entry: an application object on the main thread, so that event loops,
// timers and coroutines resumed on the main thread work in every test.
#include "platform/async/MainThread.h"
#include "platform/async/WorkerPool.h"
#include "speech/recognizer/DownloadUtils.h"
#include "support/dbus/PlainSession.h"

#include <gtest/gtest.h>

#ifdef PARLANE_TEST_GUI
#include "kit/Appearance.h"
#include "kit/FocusInView.h"
#include "kit/KitAnimation.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#ifdef PARLANE_TEST_X11
#include "support/x11/OwnDisplay.h"
#include "support/x11/X11TestLock.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

// Real X windows need a display that answers; listing the tests needs none.
static bool displayReachable()
{
    if (::testing::GTEST_FLAG(list_tests))
        return false;
    parlane::testing::ensureOwnDisplay();
    Display* display = XOpenDisplay(nullptr);
    if (!display && std::getenv("PARLANE_TEST_OWN_DISPLAY")) {
        // Our own server said it takes connections: its X11 tests must fail, not skip.
        std::fprintf(stderr, "this test process's own X server (%s) does not answer\n", std::getenv("DISPLAY"));
        std::abort();
    }
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}
#endif

namespace {
// Objects cancel their pending work when they end, and that work finishes on the main loop. The fixture ends
// after the test's last turn of the loop, so each test's leftovers are run here, before the next test starts
// (or the process exits with their frames still held).
class RunLeftoverWork final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { parlane::platform::drainMainQueue(); }
};
} // namespace

int main(int argc, char** argv)
{
    // No test reaches the desktop's services through the session it was started from (the developer's, or a bus
    // that ctest runs under): its session bus is none, or one a test made for it.
    parlane::testing::enterTestSession();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef PARLANE_TEST_X11
    // Real windows take the focus and receive synthetic keys: one such test process on a display at a time.
    parlane::testing::X11TestLock lock;
    // These tests skip themselves unless Qt runs on xcb.
    qputenv("QT_QPA_PLATFORM", displayReachable() ? "xcb" : "offscreen");
#else
    // Widget tests draw offscreen; X11 tests talk to the X server through Xlib, not through Qt.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    // As the program's main does: one hub session and one pool for every test, the pool's threads joined before the
    // session and the application go.
    murmurik::HubSession hub;
    parlane::platform::WorkerPool workers;
#ifdef PARLANE_TEST_GUI
    // The application's appearance, animation pace and focus kept in view, as the program's; fixtures make their own
    // appearance and pace inside them.
    parlane::StudioAppearance appearance;
    const parlane::KitAnimation animations;
    parlane::FocusInView focusInView;
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunLeftoverWork);
    return RUN_ALL_TESTS();
}
