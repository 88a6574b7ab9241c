// A take past its polish gate: the real polish step on the local service with scripted models, between the two
// corrections of the transcript. The take's fixture: TakeRunFixture.h.
#include "TakeRunFixture.h"

#include "model/WordReplacement.h"
#include "support/dictation/PolishStepFixture.h"

#include <gtest/gtest.h>

using namespace parlane;
using platform::FakeAudioInput;
using parlane::testing::ModelScript;
using parlane::testing::ScriptedTranscriber;
using parlane::testing::Started;
using parlane::testing::kMono16k;
using parlane::testing::recordingsOnDisk;
using parlane::testing::waitUntil;

namespace {

// The pipeline past its polish gate: the real polish step on the local service with scripted models.
class PolishedTake : public parlane::testing::PolishStepFixture {
protected:
    // Every test starts from a run on the fixture's own coordinator and a preferences record with
    // trimming off, so the whole second of tone reaches the transcriber; the preferences and both
    // replacements are in the saved store before any take runs.
    PolishedTake()
    {
        take = make(coordinator);
        prefs = std::make_shared<UserPreferences>();
        prefs->setTrimSilence(false);
        context().insert(prefs);
        context().insert(before);
        context().insert(after);
        context().save();
        // A lowercase transcript, so the tests can tell the raw text apart from what the polish
        // and the replacements make of it.
        transcriber->result.text = "we deploy the krellix build on thursday afternoon";
    }
    ~PolishedTake() override
    {
        // The take goes first, then its workers are joined and the main queue drained, so work the
        // take started is over before the fixture members it was given are destroyed.
        take.reset();
        platform::joinWorkers();
        platform::drainMainQueue();
    }

    // A run that reports to `reportTo`.
    std::unique_ptr<TakeRun> make(RecordingCoordinator& reportTo)
    {
        // Each run gets a fresh fake microphone; the recorder's lambda holds its own copy of the
        // pointer, so a later make that replaces `input` leaves earlier recorders on their own
        // microphone.
        input = std::make_shared<FakeAudioInput>(kMono16k);
        // The run reports its phases to `reportTo`, which need not be the fixture's coordinator;
        // the sound player part is left null.
        TakeParts parts{std::make_shared<AudioRecorder>([input = input] { return input; },
                                                        std::make_shared<platform::FixedAudioDeviceInfo>(std::nullopt),
                                                        clock, folders, recordingsInUse),
                        transcriber,
                        nullptr,
                        reportTo,
                        permissions,
                        clock,
                        engines()};
        return std::make_unique<TakeRun>(nullptr, std::move(parts));
    }

    // Records a second of speech and stops: the pipeline runs on the recording.
    void recordAndStop()
    {
        Started started(take->start(prefs));
        EXPECT_TRUE(waitUntil([&] { return started.ended(); }, "the take to start"));
        // 16000 frames at 16 kHz are one second of tone, and the clock is then moved by that same
        // second.
        EXPECT_TRUE(input->feed(FakeAudioInput::tone(kMono16k, 16000, 440, 0.5f, 0)));
        clock.advance(1.0);
        // Stop runs as a spawned task, so this thread is free to wait on it.
        auto run = platform::spawn([&](std::stop_token) { return take->stop(context(), prefs); });
        EXPECT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
        EXPECT_EQ(take->viewModel().state(), RecordingState::done());
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
    }

    // Runs a take; answers the record as the store file holds it after the take.
    std::shared_ptr<DictationSession> runTake()
    {
        recordAndStop();
        // A second container opened on the same store file reads back what was written, not the
        // objects the take still holds in memory.
        platform::ModelContainer reopened{recordSchema(), dir / "default.store"};
        const auto stored = reopened.mainContext().fetch<DictationSession>();
        // Null unless exactly one record was stored, so ASSERT_TRUE on the answer catches both no
        // record and duplicates.
        return stored.size() == 1 ? stored[0] : nullptr;
    }

    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<WordReplacement> before =
        std::make_shared<WordReplacement>("krellix", "Krellix", true, false, true);
    // Turns "Thursday" into "Thu": in the polished text when there is one, in the plain transcript
    // when there is not.
    std::shared_ptr<WordReplacement> after = std::make_shared<WordReplacement>("Thursday", "Thu", true, true, false);
    std::shared_ptr<UserPreferences> prefs;
    RecordingCoordinator coordinator;
    Permissions permissions{Permissions::answering([] { return true; })};
    std::shared_ptr<FakeAudioInput> input; // the microphone of the latest run
    std::unique_ptr<TakeRun> take;
};

} // namespace

TEST_F(PolishedTake, IsPolishedWithItsTermsThenCorrectedAgainAndSaved)
{
    prefs->setSelectedPolishModelID("m.gguf");
    // The scripted answer spells the term "Crelix" and capitalises "Thursday"; the saved polished
    // text still reads "Krellix" and "Thu".
    loader.book().add(ModelScript::pieces({"We deploy the Crelix build on Thursday afternoon."}));
    std::vector<CapturePhase> phases;
    auto watch = QObject::connect(&coordinator, &RecordingCoordinator::phaseChanged,
                                  [&](CapturePhase phase) { phases.push_back(phase); });
    const auto record = runTake();
    QObject::disconnect(watch);

    ASSERT_TRUE(record);
    EXPECT_EQ(record->rawTranscript(), "we deploy the krellix build on thursday afternoon");
    EXPECT_EQ(record->polishedText(), "We deploy the Krellix build on Thu afternoon.");
    EXPECT_EQ(record->editedText(), record->polishedText());
    EXPECT_EQ(record->polishModelID(), "m.gguf");
    EXPECT_EQ(record->polishDidFallBack(), false);
    EXPECT_EQ(record->polishSkipped(), false);
    // The preferences never set a style, and the record carries "magic".
    EXPECT_EQ(record->styleID(), "magic");
    EXPECT_EQ(phases,
              (std::vector<CapturePhase>{CapturePhase::recording, CapturePhase::transcribing, CapturePhase::polishing,
                                         CapturePhase::idle}));
    // Each replacement counts exactly one hit over the whole take.
    EXPECT_EQ(before->hitCount(), 1);
    EXPECT_EQ(after->hitCount(), 1);
}

TEST_F(PolishedTake, ReportsEveryPhaseToTheCoordinatorItWasGiven)
{
    RecordingCoordinator own;
    // The constructor's take is replaced by one that reports to this test's own coordinator.
    take = make(own);
    prefs->setSelectedPolishModelID("m.gguf");
    loader.book().add(ModelScript::pieces({"We deploy the Krellix build on Thursday afternoon."}));
    std::vector<CapturePhase> phases, otherPhases;
    QObject::connect(&own, &RecordingCoordinator::phaseChanged, [&](CapturePhase phase) { phases.push_back(phase); });
    auto watch = QObject::connect(&coordinator, &RecordingCoordinator::phaseChanged,
                                  [&](CapturePhase phase) { otherPhases.push_back(phase); });
    const auto record = runTake();
    QObject::disconnect(watch);

    ASSERT_TRUE(record);
    EXPECT_EQ(record->polishedText(), "We deploy the Krellix build on Thu afternoon.");
    EXPECT_EQ(phases,
              (std::vector<CapturePhase>{CapturePhase::recording, CapturePhase::transcribing, CapturePhase::polishing,
                                         CapturePhase::idle}));
    EXPECT_TRUE(otherPhases.empty()) << "another coordinator hears nothing of the take";
}

TEST_F(PolishedTake, ALocalEngineWithoutAModelIsNotPolishedButStillCorrectedAndSaved)
{
    // A capitalised Thursday, so the after-replacement finds a match without any polish.
    transcriber->result.text = "we deploy the krellix build on Thursday afternoon";
    const auto record = runTake();
    ASSERT_TRUE(record);
    // No polish model is selected, so the loader never starts one; the take is still marked
    // neither skipped nor fallen back.
    EXPECT_EQ(loader.book().started(), 0);
    EXPECT_EQ(record->polishedText(), "");
    EXPECT_EQ(record->polishSkipped(), false);
    EXPECT_FALSE(record->polishDidFallBack());
    // The edited text is the transcript with both replacements applied.
    EXPECT_EQ(record->editedText(), "we deploy the Krellix build on Thu afternoon");
    EXPECT_EQ(after->hitCount(), 1);
}

TEST_F(PolishedTake, TranscriptOnlyOrSwitchedOffTakesAreNeverPolished)
{
    // A polish model is chosen for every case, so only the table's switches keep the polish away.
    prefs->setSelectedPolishModelID("m.gguf");
    struct Case {
        const char* name;
        bool transcriptOnly;
        bool polishEnabled;
        bool autoStartPolish;
        std::string styleID;
        bool polishSkipped;
    };
    // Only the transcript-only case turns the style to verbatim and sets polishSkipped; the two
    // preference switches leave both alone.
    const Case cases[] = {
        {"transcript only", true, true, true, "verbatim", true},
        {"polish switch off", false, false, true, "magic", false},
        {"automatic polish off", false, true, false, "magic", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.setSkipPolish(c.transcriptOnly);
        prefs->setPolishEnabled(c.polishEnabled);
        prefs->setAutoStartPolish(c.autoStartPolish);
        // A script is ready each round, so a polish that started would get an answer; the count
        // after the loop shows none did.
        loader.book().add(ModelScript::pieces({"We deploy the Krellix build on Thursday afternoon."}));
        take = make(coordinator);
        recordAndStop();
        ASSERT_TRUE(take->createdSession());
        EXPECT_EQ(take->createdSession()->styleID(), c.styleID);
        EXPECT_EQ(take->createdSession()->polishSkipped(), c.polishSkipped);
        EXPECT_EQ(take->createdSession()->polishedText(), "");
        EXPECT_FALSE(take->createdSession()->polishModelID());
    }
    coordinator.setSkipPolish(false);
    EXPECT_EQ(loader.book().started(), 0);
}
