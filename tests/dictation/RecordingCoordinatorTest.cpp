/*
 * Tests the recording coordinator's state. A fresh coordinator has no take, and an isRecording
 * change reaches the bind-switch callback once per real change, only on a later main-queue turn.
 * Each property signals only when its value really changes. Input levels are kept as the newest 64
 * and only while recording. A take request made while recording changes nothing. The last test
 * checks that CapturePhase raw values round-trip and which phases count as capturing.
 */
#include "dictation/RecordingCoordinator.h"

#include "platform/async/MainThread.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <numeric>

using namespace parlane;
using platform::RunningApplication;

namespace {

class RecordingCoordinatorTest : public ::testing::Test {
protected:
    std::vector<bool> switches;
    // Collects every on/off value the coordinator passes to the callback it was built with.
    RecordingCoordinator coordinator{[this](bool on) { switches.push_back(on); }};
};

TEST_F(RecordingCoordinatorTest, AFreshCoordinatorHasNoTake)
{
    EXPECT_EQ(coordinator.previousCallerApp(), std::nullopt);
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_FALSE(coordinator.skipPolish());
    EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    EXPECT_TRUE(coordinator.inputLevels().empty());
}

TEST_F(RecordingCoordinatorTest, ARealChangeOfIsRecordingSwitchesTheBindsOnceAfterTheWrite)
{
    QSignalSpy announced(&coordinator, &RecordingCoordinator::isRecordingChanged);
    coordinator.setIsRecording(true);
    EXPECT_TRUE(switches.empty()) << "not inside the write";
    // A repeated equal write queues nothing more: after draining there is one signal and one
    // switch.
    coordinator.setIsRecording(true);
    platform::drainMainQueue();
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(switches, std::vector<bool>{true});
    coordinator.setIsRecording(false);
    platform::drainMainQueue();
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
}

TEST_F(RecordingCoordinatorTest, PropertiesAnnounceOnlyRealChanges)
{
    QSignalSpy caller(&coordinator, &RecordingCoordinator::previousCallerAppChanged);
    QSignalSpy skip(&coordinator, &RecordingCoordinator::skipPolishChanged);
    QSignalSpy phase(&coordinator, &RecordingCoordinator::phaseChanged);
    QSignalSpy levels(&coordinator, &RecordingCoordinator::inputLevelsChanged);

    // The two values share a process id and differ only in window. They count as equal, so there
    // is no second signal, yet the later window is stored.
    coordinator.setPreviousCallerApp(RunningApplication{42, 0x100, "org.example.Editor"});
    coordinator.setPreviousCallerApp(RunningApplication{42, 0x200, "org.example.Editor"}); // same process
    EXPECT_EQ(caller.count(), 1);
    EXPECT_EQ(coordinator.previousCallerApp()->window, 0x200u) << "an equal value is still stored";
    coordinator.setPreviousCallerApp(std::nullopt);
    EXPECT_EQ(caller.count(), 2);

    coordinator.setSkipPolish(false);
    EXPECT_EQ(skip.count(), 0);
    coordinator.setPhase(CapturePhase::idle);
    EXPECT_EQ(phase.count(), 0);
    // Setting idle while already idle leaves the empty levels untouched, so no levels signal fires
    // either.
    EXPECT_EQ(levels.count(), 0) << "empty levels emptied again are no change";
    coordinator.setPhase(CapturePhase::recording);
    EXPECT_EQ(phase.count(), 1);
}

TEST_F(RecordingCoordinatorTest, LevelsAreKeptOnlyWhileRecordingNewest64)
{
    coordinator.setPhase(CapturePhase::recording);
    // 70 levels against a cap of 64 drop the oldest six, leaving 6 through 69.
    for (int i = 0; i < 70; ++i)
        coordinator.appendLevel(float(i));
    std::vector<float> expected(64);
    std::iota(expected.begin(), expected.end(), 6.0f);
    EXPECT_EQ(coordinator.inputLevels(), expected);

    coordinator.setPhase(CapturePhase::recording);
    EXPECT_EQ(coordinator.inputLevels().size(), 64u) << "recording again keeps them";
    // Leaving the recording phase for paused clears the kept levels.
    coordinator.setPhase(CapturePhase::paused);
    EXPECT_TRUE(coordinator.inputLevels().empty());
    coordinator.appendLevel(0.5f);
    EXPECT_TRUE(coordinator.inputLevels().empty()) << "ignored while paused";
    coordinator.setPhase(CapturePhase::recording);
    coordinator.appendLevel(0.25f);
    EXPECT_EQ(coordinator.inputLevels(), std::vector<float>{0.25f}) << "a fresh run after the pause";
    coordinator.setPhase(CapturePhase::transcribing);
    coordinator.appendLevel(0.5f);
    EXPECT_TRUE(coordinator.inputLevels().empty()) << "ignored while transcribing";
}

TEST_F(RecordingCoordinatorTest, ATakeRequestWhileOneIsUpChangesNothing)
{
    // requestTake(true) starts a take and sets skipPolish. While recording, requestTake(false)
    // reports alreadyUp and leaves skipPolish set. After recording ends, a new request starts a
    // take and stores its own flag.
    EXPECT_EQ(coordinator.requestTake(true), TakeRequest::newTake);
    EXPECT_TRUE(coordinator.skipPolish());
    coordinator.setIsRecording(true);
    EXPECT_EQ(coordinator.requestTake(false), TakeRequest::alreadyUp);
    EXPECT_TRUE(coordinator.skipPolish());
    coordinator.setIsRecording(false);
    EXPECT_EQ(coordinator.requestTake(false), TakeRequest::newTake);
    EXPECT_FALSE(coordinator.skipPolish());
    // Runs the switches queued by the isRecording writes before the fixture is destroyed.
    platform::drainMainQueue();
}

TEST(CapturePhase, RawValuesAndCapturing)
{
    for (CapturePhase phase : allCases<CapturePhase>()) {
        EXPECT_EQ(fromRaw<CapturePhase>(toRaw(phase)), phase);
        EXPECT_EQ(isCapturing(phase), phase == CapturePhase::recording || phase == CapturePhase::paused);
    }
    // A name that is not a phase, or an empty string, gives no phase.
    EXPECT_EQ(fromRaw<CapturePhase>("Polishing"), std::nullopt);
    EXPECT_EQ(fromRaw<CapturePhase>(""), std::nullopt);
}

} // namespace
