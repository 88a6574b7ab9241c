// A capture against the real kit: while it runs, a chord a bind holds reaches our focused window as a chord
// instead of firing the bind; after it ends, the bind fires again. And the registered handlers on their chords.
#include "dictation/AudioRecorder.h"
#include "dictation/KeyBindActions.h"
#include "dictation/KeyBinds.h"
#include "dictation/KeyChordCapture.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingPanelManager.h"
#include "dictation/TakeRun.h"
#include "dictation/TakeTranscriber.h"
#include "dictation/TextDelivery.h"
#include "model/RecordSchema.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/workspace/FakeWorkspace.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "polish/PolishEngineRouter.h"
#include "support/TempDir.h"
#include "support/dictation/TakePanelDouble.h"
#include "support/x11/X11TestClient.h"
#include "support/WaitUntil.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace parlane;
using platform::KeyChord;

namespace {

using parlane::testing::waitUntil;

TEST(KeyChordCaptureX11, ACapturedChordReachesTheCaptureInsteadOfItsBind)
{
    // These tests need a real X server, so they are skipped on any other Qt platform.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    // A second X connection sends the key presses, so they reach the server as they would from
    // another program.
    parlane::testing::X11TestClient other;
    ASSERT_TRUE(other.connected());
    parlane::testing::TempDir dir;
    // Defaults stored in a fresh temporary file, so every bind starts on its default chord.
    platform::UserDefaults defaults{"test.capture.x11", dir / "capture.plist"};
    platform::HotKeyKit kit(defaults);
    int fired = 0;
    const auto connection = kit.onKeyUp(startRecordingBindName(), [&] { ++fired; });
    const KeyChord chord = *startRecordingBindName().defaultChord;
    // Before the capture starts, the kit holds the grab for the start chord.
    ASSERT_TRUE(kit.isGrabbed(startRecordingBindName()));

    QLineEdit window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(parlane::testing::waitForActive(&window));
    window.setFocus();

    RecordingCoordinator coordinator;
    KeyChordCapture capture(kit, coordinator);
    // The outer optional is empty until the callback runs. The inner one carries what the capture
    // reported, which may be no chord.
    std::optional<std::optional<KeyChord>> delivered;
    capture.start([&](std::optional<KeyChord> chord) { delivered = chord; });
    // Starting the capture releases the bind's grab, so the next press goes to the focused window.
    EXPECT_FALSE(kit.isGrabbed(startRecordingBindName()));
    other.pressAndRelease(chord);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll syncs the kit so pending X events are handled before the condition is
            // checked.
            kit.sync();
            return delivered.has_value();
        },
        "the captured chord"));
    EXPECT_EQ(*delivered, chord);
    EXPECT_EQ(fired, 0);
    // The chord did not fire the bind and did not type into the focused field.
    EXPECT_EQ(window.text(), "");

    // The capture ended on that press: the bind is live again.
    ASSERT_TRUE(kit.isGrabbed(startRecordingBindName()));
    other.pressAndRelease(chord);
    EXPECT_TRUE(waitUntil(
        [&] {
            kit.sync();
            return fired == 1;
        },
        "the bind to fire"));

    // Starting and then stopping at once must restore the grab, so the third press fires the bind
    // and `fired` reaches 2.
    capture.start([&](std::optional<KeyChord> chord) { delivered = chord; });
    capture.stop();
    other.pressAndRelease(chord);
    EXPECT_TRUE(waitUntil(
        [&] {
            kit.sync();
            return fired == 2;
        },
        "the bind to fire again"))
        << "after stop the bind fires again";
}

TEST(KeyBindActionsX11, RegisteredHandlersRunOnTheirChords)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    parlane::testing::X11TestClient other;
    ASSERT_TRUE(other.connected());
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.actions.x11", dir / "actions.plist"};
    platform::HotKeyKit kit(defaults);
    auto container = platform::ModelContainer::inMemory(recordSchema());
    int opened = 0;
    parlane::testing::IdleTakeCommands take;
    // Only the open-history handler is given, and it counts its runs. The returned registration is
    // kept for the test's scope so the handlers stay registered.
    const auto registration = registerKeyBindActions(kit, *container, take.commands, {{}, [&] { ++opened; }});
    // The chord is read from the kit, so the press matches whatever the bind is set to.
    other.pressAndRelease(*kit.chord(KeyBind::withID("openHistory").name));
    EXPECT_TRUE(waitUntil(
        [&] {
            kit.sync();
            return opened == 1;
        },
        "the bind to open the studio"));
    // Binds used only inside a take hold no grab while no take runs.
    for (const auto& bind : KeyBind::inTake())
        EXPECT_FALSE(kit.isGrabbed(bind.name)) << bind.id() << " stays free outside a take";
}

// Counts the panel manager's shows by the take it is given.
class CountingPanel final : public RecordingPanelHost {
public:
    void ensurePanel() override {}
    void setContent(std::shared_ptr<TakeController>) override { ++shows; }
    void place() override {}
    void orderFront() override {}
    void orderOut() override {}
    void refit() override {}
    std::optional<QRect> frame() const override { return std::nullopt; }
    // Counts setContent calls, one for each time a take is put on the panel.
    int shows = 0;
};

// A coach-mark host that does nothing, so no coach mark window is needed.
class NoCoachMark final : public StyleCoachMarkHost {
public:
    void show(const QRect&, platform::ModelContainer&) override {}
    void cancelDismissalAndOrderOut() override {}
};

class SilentTranscriber final : public TakeTranscriber {
public:
    // Finishes at once with an empty transcript, so a take never waits on real speech recognition.
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path, bool, std::string, std::stop_token) override
    {
        co_return TranscriptionResult{"", 0.0f, {}, std::nullopt};
    }
};

TEST(KeyBindActionsX11, TheStartChordRequestsATakeAndShowsItsPanelOnce)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    parlane::testing::X11TestClient other;
    ASSERT_TRUE(other.connected());
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.start.x11", dir / "start.plist"};
    platform::HotKeyKit kit(defaults);
    platform::ManualClock clock;
    const auto recordingsInUse = std::make_shared<RecordingsInUse>();
    Permissions permissions{Permissions::answering([] { return true; })};
    auto container = platform::ModelContainer::inMemory(recordSchema());

    CountingPanel panel;
    NoCoachMark coachMark;
    // Recording state drives the in-take binds: they are grabbed while recording and released
    // otherwise.
    RecordingCoordinator coordinator([&kit](bool recording) { setInTakeBindsEnabled(kit, recording); });
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeWorkspace workspace;
    platform::FakeWindowInspector inspector;
    TextDelivery delivery({clipboard, keys, workspace, {}, {}, &inspector}, clock);
    PolishEngineRouter router;
    RecordingPanelManager::Services services{panel, coachMark, {}, {coordinator, delivery, router, {}}};
    // Each take gets a run with a fake 16 kHz mono input and a recorder that writes into the
    // temporary folder.
    services.makeRun = [&clock, &dir, recordingsInUse, &coordinator, &permissions] {
        auto input = std::make_shared<platform::FakeAudioInput>(platform::AudioFormat::floatMono(16000));
        auto recorder = std::make_shared<AudioRecorder>([input] { return input; },
                                                        std::make_shared<platform::FixedAudioDeviceInfo>(std::nullopt),
                                                        clock, platform::Library{dir.path()}, recordingsInUse);
        return std::make_unique<TakeRun>(
            nullptr,
            TakeParts{recorder, std::make_shared<SilentTranscriber>(), nullptr, coordinator, permissions, clock, {}});
    };
    auto manager = std::make_unique<RecordingPanelManager>(std::move(services));
    TakeCommands commands(coordinator, *manager, workspace, delivery, {});

    const auto registration = registerKeyBindActions(kit, *container, commands, {});
    // One press and release of the start chord should request exactly one take.
    other.pressAndRelease(*kit.chord(startRecordingBindName()));
    EXPECT_TRUE(waitUntil(
        [&] {
            kit.sync();
            return panel.shows > 0;
        },
        "the panel to show"));
    // Every event of the press and release has arrived by now; one more round trip shows nothing came after.
    kit.sync();
    QCoreApplication::processEvents();
    // One show proves the key-up did not start a second take and the press did not show the panel
    // twice.
    EXPECT_EQ(panel.shows, 1);
    EXPECT_TRUE(coordinator.isRecording());
    EXPECT_FALSE(coordinator.skipPolish());

    // The take's first task keeps it until its recorder has started; it goes before the clock it runs on.
    const std::weak_ptr<TakeController> take = manager->currentTake();
    // Dropping the manager leaves the take held only by its running start task. The wait then
    // proves that task ends and releases it.
    manager.reset();
    ASSERT_TRUE(waitUntil([&] { return take.expired(); }, "the take to go once its start has ended"));
    // The coordinator is put back to idle, and the main queue is drained, so no queued work is
    // left when the test's locals are destroyed.
    coordinator.setIsRecording(false);
    coordinator.setPhase(CapturePhase::idle);
    platform::drainMainQueue();
}

} // namespace
