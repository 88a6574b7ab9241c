// The recording panel on a real X server: showing and re-fronting it leaves the active window active, and a
// click on its "Dismiss" reaches it.
#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingViewModel.h"
#include "dictation/TakeController.h"
#include "dictation/views/RecordView.h"
#include "dictation/views/RecordingPanelWindow.h"
#include "model/RecordSchema.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/DesktopPresence.h"
#include "platform/workspace/Workspace.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QGuiApplication>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

using namespace parlane;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;

namespace {

TEST(RecordingPanelX11, ShowingAndRefrontingKeepTheActiveWindowAndDismissTakesAClick)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    X11TestClient other;
    ASSERT_TRUE(other.connected());
    Display* display = other.display();
    X11Peer windowManager("ewmh");
    ASSERT_TRUE(windowManager.started());
    X11Peer peer("window");
    ASSERT_TRUE(peer.started());

    platform::X11Workspace workspace;
    const platform::RunningApplication target{pid_t(peer.pid()), peer.window(), "ParlanePeer"};
    workspace.activate(target);
    ASSERT_FALSE(windowManager.waitFor("activated").empty());
    ASSERT_TRUE(workspace.isActive(target));
    const auto keepsFocus = [&](const char* when) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(workspace.isActive(target)) << when;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        EXPECT_EQ(focus, peer.window()) << when;
    };

    auto container = platform::ModelContainer::inMemory(recordSchema());
    RecordingPanelWindow host;
    int dismissed = 0;
    auto take = TakeController::make(*container, std::make_unique<RecordingViewModel>(), [&] {
        ++dismissed;
        host.orderOut();
    });
    host.ensurePanel();
    host.setContent(take);
    host.place();
    host.orderFront();
    QWidget& panel = *host.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_FALSE(panel.isActiveWindow());
    EXPECT_EQ(panel.mask().isEmpty(), platform::compositingManagerRuns()) << "corners cut only without a compositor";
    keepsFocus("after the show");
    host.orderFront();
    keepsFocus("after re-fronting");

    // A failure: the panel grows; a click on "Dismiss" reaches it.
    take->viewModel().endTake(RecordingState::failed(TakeFailure::nothingRecorded()));
    host.refit();
    QTRY_VERIFY(panel.width() > 200);
    if (const char* shots = std::getenv("PARLANE_SCREENSHOT_DIR")) {
        QCoreApplication::processEvents();
        const QRect area = panel.frameGeometry().adjusted(-8, -8, 8, 8);
        QDir().mkpath(QString(shots) + "/RecordingPanelX11");
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString(shots) + "/RecordingPanelX11/failure-on-screen.png");
    }
    QAbstractButton* dismiss = host.view()->dismissButton();
    ASSERT_TRUE(dismiss->isVisible());
    const QPoint at = dismiss->mapToGlobal(dismiss->rect().center());
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    QTRY_COMPARE(dismissed, 1);
    EXPECT_EQ(take->state(), RecordingState::idle());
    EXPECT_FALSE(panel.isVisible());
    keepsFocus("after the click");
    EXPECT_TRUE(peer.waitFor("button", 200).empty()) << "the click went to the panel, not the window";
    RecordingCoordinator::shared().setIsRecording(false);
}

} // namespace
