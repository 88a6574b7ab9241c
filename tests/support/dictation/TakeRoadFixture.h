#pragma once
// The whole take road without a display: the panel manager with host doubles, the shared coordinator with the
// in-take binds on a kit without a display, the real recorder on a fake microphone, a transcriber that checks the
// file it is given, the real store, dictionary, pipeline, polish service on scripted models, delivery into a fake
// clipboard, key poster and front application, and the usage ledger, all on the manual clock.

#include "support/dictation/PolishStepFixture.h"

#include "dictation/AudioRecorder.h"
#include "dictation/KeyBinds.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingPanelManager.h"
#include "dictation/TakeCommands.h"
#include "dictation/TakeController.h"
#include "dictation/TakePanel.h"
#include "dictation/TakeRun.h"
#include "dictation/TakeTranscriber.h"
#include "dictation/TextDelivery.h"
#include "model/UsageLedger.h"
#include "model/UserPreferences.h"
#include "platform/async/FirstAnswer.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/workspace/FakeWorkspace.h"
#include "support/TempDir.h"
#include "support/ThreadGate.h"
#include "support/WaitUntil.h"
#include "support/platform/workspace/FakeWindowInspector.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlane::testing {

// Records the panel calls in order: "ensure", "content", "place", "front", "out", "refit".
class PanelHostDouble final : public RecordingPanelHost {
public:
    void ensurePanel() override { calls.push_back("ensure"); }
    void setContent(std::shared_ptr<TakeController> take) override
    {
        calls.push_back("content");
        content = std::move(take);
    }
    void place() override { calls.push_back("place"); }
    void orderFront() override { calls.push_back("front"); }
    void orderOut() override { calls.push_back("out"); }
    void refit() override { calls.push_back("refit"); }
    std::optional<QRect> frame() const override { return QRect(412, 40, 200, 36); }

    int count(const std::string& call) const;

    std::vector<std::string> calls;
    std::shared_ptr<TakeController> content;
};

// Records "show" and "out"; the anchor it was given each time.
class CoachMarkDouble final : public StyleCoachMarkHost {
public:
    void show(const QRect& anchor, platform::ModelContainer&) override
    {
        calls.push_back("show");
        anchors.push_back(anchor);
    }
    void cancelDismissalAndOrderOut() override { calls.push_back("out"); }

    std::vector<std::string> calls;
    std::vector<QRect> anchors;
};

// Checks that it was given a 16 kHz mono 32-bit float WAV, notes its length, and answers the scripted text, or
// never answers while `holding`.
class CheckingTranscriber final : public TakeTranscriber {
public:
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, bool usesAppleSpeech, std::string modelID,
                                                std::stop_token token) override;
    void release() { held->settle(platform::Result<void>::success()); }

    std::string text = "we deploy the krellix build on thursday afternoon";
    bool holding = false;
    std::shared_ptr<platform::FirstAnswer<void>> held = std::make_shared<platform::FirstAnswer<void>>();
    std::vector<double> fileSeconds; // one per call
    std::vector<std::string> formatFaults;
};

// The take's commands drive the panel manager through the fixture, which counts the finishes they send.
class TakeRoadFixture : public PolishStepFixture, public TakePanel {
protected:
    static const platform::RunningApplication kEditor;
    static const platform::RunningApplication kBrowser;

    TakeRoadFixture();
    ~TakeRoadFixture() override;

    // The first preferences row: stop on silence, the scripted local model, keep-on-clipboard off.
    std::shared_ptr<UserPreferences> addPreferences();
    // What a key chord does for a new take: request it, then show the panel with the application in front.
    void requestTake(bool transcriptOnly = false);
    // The panel manager's, the finishes counted as stops.
    void show(platform::ModelContainer& container, std::optional<platform::RunningApplication> callerApp) override;
    void frontPanel() override;
    void finishTake() override;
    void cancelTake() override;
    void togglePauseTake() override;
    TakeController& take() { return *manager->currentTake(); }
    // Makes the panel manager anew with that coach mark (the double otherwise); before any take.
    void makeManager(StyleCoachMarkHost& coachMarkHost);
    // The same with that panel host (the double otherwise).
    void makeManager(RecordingPanelHost& panelHost, StyleCoachMarkHost& coachMarkHost);
    TakeRun& run() { return take().run(); }
    const RecordingViewModel& vm() { return run().viewModel(); }
    // Runs the main loop until the take records (or fails to start).
    [[nodiscard]] ::testing::AssertionResult waitUntilRecording();
    // Feeds 0.1-second buffers (the clock moves first), waiting for each level to be seen.
    void feed(double seconds, float amplitude);
    // Feeds 16 kHz mono samples in 0.1-second buffers, the same way.
    void feedSamples(const std::vector<float>& samples);
    // Feeds quiet buffers until the silence monitor asks for the finish; the quiet seconds it took.
    double feedQuietUntilStop(float amplitude = 0.001f);
    // A new take: a second of speech, then the finish; returns the gate its polish stalls at once the take polishes
    // (null, with a failure, when it never does).
    std::shared_ptr<ScriptGate> finishIntoAStalledPolish();
    // Runs the main loop until the panel was ordered out `times` times in all.
    [[nodiscard]] ::testing::AssertionResult waitForOuts(int times);
    // Today's usage figures.
    UsageTotals today();
    std::vector<std::shared_ptr<DictationSession>> sessions();
    std::vector<std::filesystem::path> recordingsOnDisk() const;

    TempDir libraryDir;
    const platform::Library library{libraryDir.path()};
    TempDir defaultsDir;
    platform::UserDefaults defaults{"test.road", defaultsDir / "road.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    // Switches the kit's in-take binds as the application's coordinator does.
    RecordingCoordinator coordinator{[this](bool recording) { setInTakeBindsEnabled(kit, recording); }};

    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeWorkspace workspace;
    int accessibilityAlerts = 0;
    // What the deliveries said outside the panel (the HUD's notices).
    std::vector<std::string> notices;
    // The program always looks inside the window: here one where nothing can hold a terminal.
    platform::FakeWindowInspector inspector;
    TextDelivery delivery{{clipboard, keys, workspace, [this] { ++accessibilityAlerts; },
                           [this](const std::string& text) { notices.push_back(text); }, &inspector},
                          clock,
                          &tasks};

    std::atomic<bool> microphoneGranted{true};
    // Every microphone check passes it.
    ThreadGate microphoneGate;
    int microphoneAlerts = 0;
    Permissions permissions{Permissions::answering([this] {
        microphoneGate.pass();
        return microphoneGranted.load();
    })};
    std::shared_ptr<CheckingTranscriber> transcriber = std::make_shared<CheckingTranscriber>();
    // Replaced by the test for a take on another transcriber.
    std::shared_ptr<TakeTranscriber> takeTranscriber;
    std::shared_ptr<platform::FakeAudioInput> input;
    int levelsSeen = 0;
    // Finishes asked for: by the take's commands, or by the silence monitor.
    int stopsAsked = 0;
    std::vector<CapturePhase> phases;

    PanelHostDouble panel;
    CoachMarkDouble coachMark;
    std::unique_ptr<RecordingPanelManager> manager;
    TakeCommands commands{coordinator, *this, workspace, delivery, engines(), &tasks};

private:
    QMetaObject::Connection phaseWatch_;
    QMetaObject::Connection levelWatch_;
    QMetaObject::Connection silenceWatch_;
    void feedBuffer(platform::PcmBuffer buffer);
    uint64_t fed_ = 0;
};

} // namespace parlane::testing
