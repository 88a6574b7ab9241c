// A stopped take transcribed, corrected and saved: its deadline, its record as the preferences make it, a store that
// fails or a disk that is full, a transcription that fails, times out or is cancelled. Its fixture: TakeRunFixture.h.
#include "TakeRunFixture.h"

#include "dictation/TranscriptionError.h"
#include "model/WordReplacement.h"
#include "platform/log/LogCapture.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::testing::Started;
using parlane::testing::Take;
using parlane::testing::recordingsOnDisk;
using parlane::testing::waitUntil;

// The whole path with sounds on, trimming off and a verbatim style: two seconds of tone go to the
// transcriber untrimmed, the replacements run on the transcript, and the record is read back from
// the file.
TEST_F(Take, AStoppedTakeIsTranscribedCorrectedSavedAndItsAudioDeleted)
{
    auto prefs = preferences();
    prefs->setPlaySound(true);
    prefs->setTrimSilence(false);
    prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    prefs->setCurrentStyle("verbatim");
    // Both replacements match the scripted answer: "teh" becomes "the" and "plan" becomes "Plan
    // B", one hit each.
    auto before = std::make_shared<WordReplacement>("teh", "the", true, false, true);
    auto after = std::make_shared<WordReplacement>("plan", "Plan B", true, false, false);
    context().insert(before);
    context().insert(after);
    context().save();

    coordinator.setIsRecording(true);
    startRecording(prefs);
    speak(2.0);
    Started stopped(take->stop(context(), prefs));
    ASSERT_TRUE(waitUntil([&] { return stopped.ended(); }, "the stop"));
    stopped.get();

    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    // Tink at the start and Pop at the end, since playSound is on.
    EXPECT_EQ(sounds->played(), (std::vector<std::string>{"Tink", "Pop"}));
    ASSERT_EQ(transcriber->calls.size(), 1u);
    EXPECT_FALSE(transcriber->calls[0].usesAppleSpeech);
    EXPECT_EQ(transcriber->calls[0].modelID, "parakeet-tdt-0.6b-v3");
    // With trimming off, the file the transcriber opens holds the full two seconds: twenty feeds
    // of 1600 frames at 16 kHz.
    EXPECT_NEAR(transcriber->calls[0].fileSeconds, 2.0, 0.01);
    EXPECT_TRUE(recordingsOnDisk(folders).empty());

    // Read back from the file, through a second container.
    platform::ModelContainer reopened{recordSchema(), storeFolder / "default.store"};
    const auto stored = reopened.mainContext().fetch<DictationSession>();
    ASSERT_EQ(stored.size(), 1u);
    const auto& record = *stored[0];
    EXPECT_EQ(take->createdSession()->id(), record.id());
    EXPECT_NEAR(record.duration(), 2.0, 0.11);
    // The audio has been deleted, so the record keeps no file URL.
    EXPECT_FALSE(record.audioFileURL());
    // The scripted text loses its outer spaces and newline; the double space inside stays, in the
    // edited text too.
    EXPECT_EQ(record.rawTranscript(), "teh  plan");
    EXPECT_EQ(record.editedText(), "the  Plan B");
    EXPECT_EQ(record.polishedText(), "");
    EXPECT_EQ(record.sttModelID(), "parakeet-tdt-0.6b-v3");
    // The scripted result has no locale, so the language is empty.
    EXPECT_EQ(record.language(), "");
    EXPECT_EQ(record.styleID(), "verbatim");
    // The verbatim style marks the polish as skipped.
    EXPECT_EQ(record.polishSkipped(), true);
    EXPECT_FALSE(record.polishDidFallBack());
    EXPECT_EQ(before->hitCount(), 1);
    EXPECT_EQ(after->hitCount(), 1);
}

TEST_F(Take, TrimmingSetsTheDeadlineAndTheStoredLength)
{
    std::vector<double> asked;
    // The rule notes each length it is asked about and still answers with the default deadline.
    take = make([&](double seconds) {
        asked.push_back(seconds);
        return TakeRun::defaultTranscriptionDeadline(seconds);
    });
    auto prefs = preferences();
    prefs->setCurrentStyle("verbatim");
    // 40 s recorded: 10 s of quiet, 24.5 s of tone, 5.5 s of quiet; a quarter second stays on each side.
    record(prefs, 10, 24.5, 5.5);
    auto run = finish(prefs);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0], 25.0, 1e-6);
    // A 25 s take still gets the 150 s deadline.
    EXPECT_EQ(TakeRun::defaultTranscriptionDeadline(asked[0]), 150);
    EXPECT_NEAR(transcriber->calls.at(0).fileSeconds, 25.0, 1e-6);
    ASSERT_TRUE(take->createdSession());
    EXPECT_NEAR(take->createdSession()->duration(), 25.0, 1e-6);
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}

TEST_F(Take, ATakeTheRecorderCountedNoTimeForGetsTheShortDeadlineAndIsStoredAsZero)
{
    std::vector<double> asked;
    take = make([&](double seconds) {
        asked.push_back(seconds);
        return TakeRun::defaultTranscriptionDeadline(seconds);
    });
    auto prefs = preferences();
    prefs->setTrimSilence(false);
    // No audio arrives: the rule is asked about 0 s, the deadline is still 150 s, and a record
    // with duration 0 is still made from the scripted answer.
    startRecording(prefs); // and stopped before any audio came
    auto run = finish(prefs);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], 0.0);
    EXPECT_EQ(TakeRun::defaultTranscriptionDeadline(asked[0]), 150);
    ASSERT_TRUE(take->createdSession());
    EXPECT_EQ(take->createdSession()->duration(), 0.0);
}

TEST_F(Take, ARunThatGoesAwayLeavesNoRecordingBehind)
{
    startRecording(preferences());
    speak(0.5);
    ASSERT_EQ(recordingsOnDisk(folders).size(), 1u);
    // Dropping the take mid-recording removes the open recording file, and the microphone is
    // stopped once the workers are joined.
    take.reset();
    platform::joinWorkers();
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    EXPECT_FALSE(input->inner.isRunning());

    // Set before renew, so the next run's transcription waits until released.
    transcriber->holding = true;
    renew();
    // No preferences, so this recording is trimmed.
    record(nullptr, 0, 1, 0);
    auto run = finish(nullptr);
    ASSERT_TRUE(waitUntil([&] { return transcriber->calls.size() == 1; }, "the transcription to start"));
    // The take is dropped while the transcriber still holds, and the spawned stop is expected to
    // finish anyway, with the file gone.
    take.reset();
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    // The held answer is let go only now and the main queue drained, so a late answer has its
    // chance, yet the store must still hold no session.
    transcriber->release();
    platform::drainMainQueue();
    EXPECT_TRUE(sessions().empty());
}

TEST_F(Take, RecordsFollowTheTakeAndThePreferences)
{
    struct Case {
        const char* name;
        std::function<void(UserPreferences&)> set; // none: no preferences record
        bool transcriptOnly;
        std::optional<std::string> locale;
        std::string styleID;
        bool polishSkipped;
        std::string rawTranscript;
        std::string sttModelID;
        std::string language;
        bool usesAppleSpeech;
    };
    const auto polishOn = [](UserPreferences& p) {
        p.setSelectedSTTModelID("parakeet-v2");
        p.setCurrentStyle("magic");
    };
    // Language comes from the result's locale with underscores turned into hyphens, script kept:
    // en_US gives en-US, zh_Hant_TW gives zh-Hant-TW. Transcript-only takes get verbatim and
    // polishSkipped even where the preferences say magic.
    const std::vector<Case> cases = {
        {"transcript only", polishOn, true, "en_US", "verbatim", true, "teh  plan", "parakeet-v2", "en-US", false},
        {"polishing off",
         [](UserPreferences& p) {
             p.setCurrentStyle("email");
             p.setPolishEnabled(false);
         },
         false, std::nullopt, "email", false, "teh  plan", "", "", false},
        {"original not kept",
         [](UserPreferences& p) {
             // Without the original kept, the raw transcript is stored empty while the edited text
             // keeps the words.
             p.setKeepOriginalTranscript(false);
             p.setAutoStartPolish(false);
         },
         false, "fr_CA", "magic", false, "", "", "fr-CA", false},
        {"a locale with a script",
         [](UserPreferences& p) {
             p.setKeepOriginalTranscript(false);
             p.setAutoStartPolish(false);
         },
         false, "zh_Hant_TW", "magic", false, "", "", "zh-Hant-TW", false},
        {"apple speech",
         [](UserPreferences& p) {
             // The apple provider sends usesAppleSpeech and records apple-speech, not the chosen
             // parakeet-v2; the verbatim style skips the polish.
             p.setSttProvider("apple");
             p.setSelectedSTTModelID("parakeet-v2");
             p.setCurrentStyle("verbatim");
         },
         false, std::nullopt, "verbatim", true, "teh  plan", "apple-speech", "", true},
        {"no preferences", nullptr, false, std::nullopt, "magic", false, "teh  plan", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<UserPreferences> prefs;
        if (c.set) {
            // Each case with preferences adds a new record to the same store, with trimming off so
            // all 3 s reach the transcriber.
            prefs = preferences();
            prefs->setTrimSilence(false);
            c.set(*prefs);
        }
        coordinator.setSkipPolish(c.transcriptOnly);
        // Cleared so each case checks only its own call.
        transcriber->calls.clear();
        transcriber->result.locale = c.locale;
        // A fresh take and recorder per case; the store and its records carry over between cases.
        renew();
        record(prefs, 1, 1, 1);
        auto run = finish(prefs);
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));

        EXPECT_EQ(take->viewModel().state(), RecordingState::done());
        ASSERT_TRUE(take->createdSession());
        const auto& record = *take->createdSession();
        EXPECT_EQ(record.styleID(), c.styleID);
        EXPECT_EQ(record.polishSkipped(), c.polishSkipped);
        EXPECT_EQ(record.rawTranscript(), c.rawTranscript);
        // No replacements are stored in this test, so the edited text is the trimmed transcript
        // every time.
        EXPECT_EQ(record.editedText(), "teh  plan");
        EXPECT_EQ(record.polishedText(), "");
        EXPECT_FALSE(record.polishModelID());
        EXPECT_EQ(record.sttModelID(), c.sttModelID);
        EXPECT_EQ(record.language(), c.language);
        ASSERT_EQ(transcriber->calls.size(), 1u);
        EXPECT_EQ(transcriber->calls[0].usesAppleSpeech, c.usesAppleSpeech);
        // Without preferences the recording is trimmed: the tone and a quarter second on each side stay.
        EXPECT_NEAR(transcriber->calls[0].fileSeconds, c.set ? 3.0 : 1.5, 1e-6);
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
    }
}

TEST_F(Take, AWhiteSpaceTranscriptEndsDoneWithNoRecord)
{
    // Spaces, a newline, a tab and a no-break space: nothing is left once trimmed, so the take
    // ends done without a record.
    transcriber->result.text = " \n\t\u00a0 ";
    record(nullptr, 0, 1, 0);
    auto run = finish(nullptr);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    EXPECT_FALSE(take->createdSession());
    EXPECT_TRUE(sessions().empty());
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}

TEST_F(Take, AFailedFirstSaveStillEndsDoneAndALaterSaveStoresTheRecord)
{
    auto prefs = preferences();
    record(prefs, 0, 1, 0);
    // The next save fails once; the take still ends done and keeps its record in the context.
    context().injectFailure(platform::StoreOperation::save, 1);
    auto run = finish(prefs);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    ASSERT_TRUE(take->createdSession());
    EXPECT_EQ(take->createdSession()->editedText(), "teh  plan");
    EXPECT_TRUE(recordingsOnDisk(folders).empty());

    prefs->setPlaySound(true); // an unrelated change, saved later
    // An unrelated change saved later writes the waiting record along with it; the reopened store
    // has both.
    context().save();
    platform::ModelContainer reopened{recordSchema(), storeFolder / "default.store"};
    ASSERT_EQ(reopened.mainContext().fetch<DictationSession>().size(), 1u);
    EXPECT_EQ(reopened.mainContext().fetch<DictationSession>()[0]->editedText(), "teh  plan");
    EXPECT_EQ(reopened.mainContext().fetch<UserPreferences>().at(0)->playSound(), true);
}

TEST_F(Take, AFullDiskKeepsTheTakeAndItsRecordIsSavedOnceThereIsRoom)
{
    parlane::testing::SmallDisk disk(storeFolder / "small");
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    platform::LogCapture capture;
    const auto file = storeFolder / "small" / "default.store";
    // A container of its own on the small disk, apart from the fixture's store; finish saves the
    // take into it through `into`.
    auto small = std::make_unique<platform::ModelContainer>(recordSchema(), file);
    auto& smallContext = small->mainContext();
    auto prefs = std::make_shared<UserPreferences>();
    smallContext.insert(prefs);
    smallContext.save();
    record(prefs, 0, 1, 0);

    // The disk is filled only after recording, so just the save at the end meets it.
    disk.fill();
    auto run = finish(prefs, &smallContext);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    ASSERT_TRUE(take->createdSession());
    EXPECT_EQ(take->createdSession()->editedText(), "teh  plan");
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    // The failed save leaves the record as an unsaved change in the context, and the failure is
    // logged with the store's error.
    EXPECT_TRUE(smallContext.hasChanges()) << "the record waits in the context";
    EXPECT_EQ(smallContext.fetch<DictationSession>().size(), 1u);
    EXPECT_TRUE(capture.contains("Could not save the take to the history: database or disk is full (SQLite error 13)"));

    // Once there is room, saving any change writes the waiting record; the container is closed
    // before the file is reopened.
    disk.makeRoom();
    prefs->setPlaySound(true); // the next save of anything
    smallContext.save();
    small.reset();
    platform::ModelContainer reopened{recordSchema(), file};
    ASSERT_EQ(reopened.mainContext().fetch<DictationSession>().size(), 1u);
    EXPECT_EQ(reopened.mainContext().fetch<DictationSession>()[0]->editedText(), "teh  plan");
}

TEST_F(Take, TranscriptionErrorsFailTheTakeWithTheirCause)
{
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(std::runtime_error("File could not be read: not a WAV file.")),
         "File could not be read: not a WAV file."},
        {std::make_exception_ptr(TranscriptionError::modelNotInstalled("parakeet-v3")),
         "The speech model “parakeet-v3” isn't installed. Install it on the Models screen."},
    };
    for (const auto& [error, cause] : cases) {
        transcriber->error = error;
        renew();
        record(nullptr, 0, 1, 0);
        auto run = finish(nullptr);
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
        // The title is fixed and the cause is the error's own message; the coordinator is expected
        // back at idle.
        EXPECT_EQ(take->viewModel().state(), RecordingState::failed({"Couldn't transcribe this take", cause}));
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
        EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    }
    EXPECT_TRUE(sessions().empty());
}

TEST_F(Take, CancellingWhileProcessingEndsIdleWithNothingKept)
{
    // Cancel while the transcriber holds, as processing starts and the recording is trimmed, or
    // after the answer is made but before the take sees it.
    enum class When { whileTranscribing, whileTrimming, afterTheAnswer };
    for (const When when : {When::whileTranscribing, When::whileTrimming, When::afterTheAnswer}) {
        SCOPED_TRACE(int(when));
        transcriber->holding = when == When::whileTranscribing;
        // A fresh gate each round, so a release from an earlier round can't free this one.
        transcriber->held = std::make_shared<platform::FirstAnswer<void>>();
        transcriber->calls.clear();
        coordinator.setIsRecording(true);
        renew();
        EXPECT_FALSE(take->cancelProcessing()) << "nothing to cancel before the take is processed";
        std::shared_ptr<UserPreferences> prefs;
        // Only the last case has preferences, with trimming off; the others run without and are
        // trimmed.
        if (when == When::afterTheAnswer) {
            prefs = preferences();
            prefs->setTrimSilence(false);
        }
        record(prefs, 1, 1, 1);
        bool cancelled = false;
        const auto cancel = [&] { cancelled = take->cancelProcessing(); };
        QMetaObject::Connection watch;
        if (when == When::whileTrimming) {
            // As the processing begins: the recording is being trimmed.
            watch = QObject::connect(&coordinator, &RecordingCoordinator::phaseChanged, [&](CapturePhase phase) {
                if (phase == CapturePhase::transcribing)
                    cancel();
            });
        } else if (when == When::afterTheAnswer) {
            // The transcript is in, the take has not seen it yet: the race is decided, the cancel still counts.
            transcriber->beforeAnswer = [&] { platform::postToMain(cancel); };
        }
        auto run = finish(prefs);
        if (when == When::whileTranscribing) {
            ASSERT_TRUE(waitUntil([&] { return transcriber->calls.size() == 1; }, "the transcription to start"));
            // 100 s stays under the 150 s deadline, so the cancel, not the time-out, ends the
            // take.
            clock.advance(100.0);
            cancel();
        }
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
        QObject::disconnect(watch);
        transcriber->beforeAnswer = nullptr;
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(transcriber->calls.size(), when == When::whileTrimming ? 0u : 1u);
        // A cancelled take ends idle, not failed: no record, no file, and a coordinator no longer
        // recording.
        EXPECT_EQ(take->viewModel().state(), RecordingState::idle());
        EXPECT_FALSE(take->cancelProcessing()) << "nothing left to cancel";
        EXPECT_FALSE(take->createdSession());
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
        // The held transcription is let go so it is not left waiting into the next round.
        if (transcriber->holding)
            transcriber->release();
    }
    EXPECT_TRUE(sessions().empty());
}

TEST_F(Take, ATimeOutThatComesFirstFailsTheTakeEvenWhenTheAnswerFollows)
{
    // The transcriber holds, so only the deadline can end the take.
    transcriber->holding = true;
    record(nullptr, 0, 1, 0);
    auto run = finish(nullptr);
    ASSERT_TRUE(waitUntil([&] { return transcriber->calls.size() == 1; }, "the transcription to start"));
    EXPECT_EQ(coordinator.phase(), CapturePhase::transcribing);
    EXPECT_EQ(take->viewModel().state(), RecordingState::processing());
    // At 149.9 s the take is still processing; the last 0.1 s reaches the 150 s deadline.
    clock.advance(149.9);
    EXPECT_EQ(take->viewModel().state(), RecordingState::processing());
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    // The answer is released only after the take has failed, and the main queue drained, so the
    // checks below show a late answer changes nothing.
    transcriber->release();
    platform::drainMainQueue();

    EXPECT_EQ(take->viewModel().state(),
              RecordingState::failed({"Couldn't transcribe this take",
                                      "The speech engine didn't answer in 150 seconds. Try again; if "
                                      "it keeps happening, pick another model on the Models screen."}));
    EXPECT_FALSE(take->cancelProcessing()) << "no transcription left to cancel";
    EXPECT_TRUE(sessions().empty());
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}
