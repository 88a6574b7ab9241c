// The recording panel on a real X server: showing and re-fronting it leaves the active window active, and a
// click on its "Dismiss" reaches it.
#include "dictation/RecordingCoordinator.h"
#include "dictation/Permissions.h"
#include "dictation/TakeController.h"
#include "dictation/TextDelivery.h"
#include "dictation/views/RecordView.h"
#include "dictation/views/RecordingPanelWindow.h"
#include "model/RecordSchema.h"
#include "platform/async/TaskHandle.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/workspace/FakeWorkspace.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "polish/PolishEngineRouter.h"
#include "platform/workspace/DesktopPresence.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/WindowWaits.h"
#include "support/x11/ActiveTestWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QGuiApplication>
#include <QTest>

#include <cstdlib>

using namespace parlane;
using parlane::testing::ActiveTestWindow;
using parlane::testing::DeferredDeletes;
using parlane::testing::waitUntil;

namespace {

// The panel is looked at, never recorded into.
class NoTranscriber final : public TakeTranscriber {
public:
    // Gives back an empty result at once: the take in this test is finished before it records
    // anything, so no transcription is ever needed.
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path, bool, std::string, std::stop_token) override
    {
        co_return TranscriptionResult{};
    }
};

// Builds a take whose dismissal counts itself and hides the panel, shows the panel over the active
// test window, drives the take into its failure view, then clicks "Dismiss" through the X server.
TEST(RecordingPanelX11, ShowingAndRefrontingKeepTheActiveWindowAndDismissTakesAClick)
{
    // Other Qt platforms have no X server for ActiveTestWindow to drive.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    ActiveTestWindow scene;
    ASSERT_EQ(scene.fault(), "");
    // Pending events are handled first, so any focus change caused by the panel has reached the
    // scene before the check; `when` names the step that failed.
    const auto keepsFocus = [&](const char* when) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(scene.keepsFocus()) << when;
    };

    auto container = platform::ModelContainer::inMemory(recordSchema());
    RecordingPanelWindow host;
    int dismissed = 0;
    RecordingCoordinator coordinator;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeWorkspace workspace;
    platform::SystemClock clock;
    const parlane::testing::TempDir library;
    const auto recordingsInUse = std::make_shared<RecordingsInUse>();
    platform::FakeWindowInspector inspector;
    TextDelivery delivery({clipboard, keys, workspace, {}, {}, &inspector}, clock);
    PolishEngineRouter router;
    Permissions permissions{Permissions::answering([] { return true; })};
    auto run =
        std::make_unique<TakeRun>(nullptr,
                                  TakeParts{std::make_shared<AudioRecorder>(clock, platform::Library{library.path()},
                                                                            recordingsInUse),
                                            std::make_shared<NoTranscriber>(),
                                            nullptr,
                                            coordinator,
                                            permissions,
                                            clock,
                                            {}});
    // The dismissal callback is the only thing that raises `dismissed`, so the wait for 1 further
    // down shows that the click reached this take.
    auto take = TakeController::make(*container, std::move(run),
                                     [&] {
                                         ++dismissed;
                                         host.orderOut();
                                     },
                                     {coordinator, delivery, router, {}, {}});
    host.ensurePanel();
    host.setContent(take);
    host.place();
    // Fronted here and again below, because both the first show and a later re-front must leave
    // the test window active.
    host.orderFront();
    QWidget& panel = *host.window();
    // The panel has to be on screen before its activity and mask mean anything; it is shown
    // without being made the active window.
    ASSERT_TRUE(parlane::testing::waitForExposed(&panel));
    EXPECT_FALSE(panel.isActiveWindow());
    // The mask is empty exactly when a compositor runs, since without one the rounded corners are
    // cut by the mask.
    EXPECT_EQ(panel.mask().isEmpty(), platform::compositingManagerRuns()) << "corners cut only without a compositor";
    keepsFocus("after the show");
    host.orderFront();
    keepsFocus("after re-fronting");

    // A failure: the panel grows; a click on "Dismiss" reaches it. Finished at once, the take has recorded nothing.
    auto finishing = platform::spawn([take](std::stop_token) { return take->finishTake(); });
    // The take has recorded nothing, so finishing it ends in its failure view; the wait runs the
    // deferred deletes as it polls.
    ASSERT_TRUE(waitUntil([&] { return take->showsFailure(); }, "the failure", DeferredDeletes::run));
    // The failure view needs more room, so the panel is refitted and then checked to grow past 200
    // px.
    host.refit();
    ASSERT_TRUE(waitUntil([&] { return panel.width() > 200; }, "the panel to grow", DeferredDeletes::run));
    // Screenshot only when the variable is set: the frame grows by 8 px on each side, so a 300×60
    // frame is grabbed as 316×76 from the root window.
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
    // Button-local centre mapped to screen coordinates, since the click goes through the X server
    // and not through Qt.
    const QPoint at = dismiss->mapToGlobal(dismiss->rect().center());
    scene.click(at.x(), at.y());
    ASSERT_TRUE(waitUntil([&] { return dismissed == 1; }, "the dismissal", DeferredDeletes::run));
    EXPECT_EQ(take->state(), RecordingState::idle());
    EXPECT_FALSE(panel.isVisible());
    keepsFocus("after the click");
    // Had the click fallen through to the test window, its peer would report a "button" line
    // within 200 ms.
    EXPECT_TRUE(scene.peer.waitFor("button", 200).empty()) << "the click went to the panel, not the window";
    coordinator.setIsRecording(false);
}

} // namespace
