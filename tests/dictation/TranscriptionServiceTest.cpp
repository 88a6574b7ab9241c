/*
 * Exercises TranscriptionService against a synthetic recognizer set written into a temporary
 * library and a test hub that serves remote model files. The fixture installs the v3 set, builds
 * WAV recordings from token blocks, and sends every encoder call through a shared gate so a test
 * can hold a recognition mid-flight and count how many reached the encoder. Each test starts calls
 * through Started handles or spawned tasks, waits until they end, then checks results, exact error
 * texts, loads counted from the logs, hub requests and which recognizer the service keeps.
 * Together they cover queueing in the turnstile, cancellation, unload during a run or a load,
 * switching models and downloading two versions at once.
 */
#include "dictation/TranscriptionError.h"
#include "dictation/TranscriptionService.h"
#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"
#include "platform/async/Result.h"
#include "platform/async/TaskHandle.h"
#include "platform/audio/AudioFile.h"
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/AsrModels.h"
#include "speech/recognizer/HubTestFixture.h"
#include "support/ErrorText.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/ThreadGate.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/speech/SyntheticRecognitionModels.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace parlane;
using murmurik::AsrModels;
using murmurik::AsrModelVersion;
using parlane::testing::SyntheticParakeetSet;
using parlane::testing::SyntheticRecognitionModels;

namespace {

// Holds recognitions in the encoder until let go; counts the windows that reached it.
using EncoderGate = parlane::testing::ThreadGate;
using parlane::testing::Started;
using parlane::testing::turnMainLoopFor;
using parlane::testing::waitUntil;

// The encode hook passes through the shared gate, so each encoder call is counted and waits while
// the gate is held; the lambda holds its own shared_ptr, keeping the gate alive as long as the
// models use it.
SyntheticRecognitionModels::Options gated(const std::shared_ptr<EncoderGate>& gate)
{
    SyntheticRecognitionModels::Options options;
    options.onEncode = [gate] { gate->pass(); };
    return options;
}

// Builds on the base fixture, whose hub, logs and remote repositories the tests use next to the
// members below.
class TranscriptionServiceTest : public murmurik::testing::HubTest {
protected:
    TranscriptionServiceTest()
    {
        // Runs after every member is built, putting the v3 set into its default cache directory
        // under the temporary library, so each test starts with v3 installed.
        SyntheticParakeetSet::write(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3));
    }

    // A recording of the token blocks, silence around them, at least a second long.
    std::filesystem::path recording(const std::vector<int>& tokens, double minimumSeconds = 1.0)
    {
        // Two silent blocks go before the tokens and three after, so tokens {1} become blocks {0,
        // 0, 1, 0, 0, 0}.
        std::vector<int> blocks{0, 0};
        blocks.insert(blocks.end(), tokens.begin(), tokens.end());
        blocks.insert(blocks.end(), 3, 0);
        auto samples = SyntheticRecognitionModels::samplesForTokens(blocks);
        // Pads with zero samples up to minimumSeconds at 16 kHz, for example 16000 samples for one
        // second or 640000 for forty; longer audio is never cut.
        samples.resize(std::max(samples.size(), size_t(minimumSeconds * 16000)), 0.0f);
        auto buffer = *platform::PcmBuffer::make(platform::AudioFormat::floatMono(16000), uint32_t(samples.size()));
        std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
        buffer.setFrameLength(uint32_t(samples.size()));
        // Each take gets a new numbered file, so recordings made in one test never overwrite one
        // another.
        const auto path = library.path() / ("take-" + std::to_string(++takes_) + ".wav");
        auto file = platform::AudioFile::createForWriting(path, {});
        file.write(buffer);
        file.close();
        return path;
    }

    // Counts log lines with this prefix; the tests read that count as the number of model loads.
    int loads() { return int(logs.withPrefix("ASR models already present at: ").size()); }

    // Declaration order matters here: folders reads library's path, models takes the gate, and
    // service takes clock and folders, so each is declared after what it uses.
    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    std::shared_ptr<EncoderGate> gate = std::make_shared<EncoderGate>();
    SyntheticParakeetSet models{gated(gate)};
    platform::SystemClock clock;
    TranscriptionService service{clock, folders};
    int takes_ = 0;
};

template <typename E, typename F>
std::string errorText(F&& run)
{
    // Returns the what() of an E, prefixes any other std::exception with "other error: " so a
    // wrong type fails the comparison visibly, and gives "no error" when nothing is thrown. An
    // ASSERT inside run only returns from the lambda, so a failed wait also ends in "no error".
    try {
        run();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("other error: ") + error.what();
    }
    return "no error";
}

} // namespace

TEST(TranscriptionServiceVersion, V2AnywhereCaseSensitive)
{
    // Only a lowercase "v2" anywhere in the name picks v2; "V2", v3 names and unrelated strings
    // all give v3.
    EXPECT_EQ(TranscriptionService::version("parakeet-tdt-0.6b-v2"), AsrModelVersion::v2);
    EXPECT_EQ(TranscriptionService::version("v2-first"), AsrModelVersion::v2);
    EXPECT_EQ(TranscriptionService::version("parakeet-tdt-0.6b-V2"), AsrModelVersion::v3);
    EXPECT_EQ(TranscriptionService::version("parakeet-tdt-0.6b-v3"), AsrModelVersion::v3);
    EXPECT_EQ(TranscriptionService::version("../whatever"), AsrModelVersion::v3);
}

TEST(TranscriptionErrorTexts, ExactTextsAndEquality)
{
    EXPECT_STREQ(TranscriptionError::modelNotInstalled("parakeet-x").what(),
                 "The speech model “parakeet-x” isn't installed. Install it on the Models screen.");
    // 212.5 seconds is shown as the whole number 213.
    EXPECT_STREQ(TranscriptionError::timedOut(212.5).what(),
                 "The speech engine didn't answer in 213 seconds. Try again; if it keeps happening, pick another "
                 "model on the Models screen.");
    EXPECT_STREQ(TranscriptionError::appleSpeechModelMissing("fr-CA").what(),
                 "Apple Speech needs to download French (Canada) once, and couldn't. Check your internet connection "
                 "and try again, or pick a local model on the Models screen.");
    // An empty locale leaves a double space in the sentence instead of a fallback name.
    EXPECT_STREQ(TranscriptionError::appleSpeechModelMissing("").what(),
                 "Apple Speech needs to download  once, and couldn't. Check your internet connection and try again, "
                 "or pick a local model on the Models screen.");
    EXPECT_STREQ(TranscriptionError::transcriptionFailed().what(),
                 "The speech model couldn't turn this take into text. Try again, or pick another one on the Models "
                 "screen.");
    EXPECT_STREQ(TranscriptionError::providerUnavailable().what(),
                 "Apple's speech recognition needs macOS 26. Pick a local model on the Models screen.");

    // Errors compare by kind and value: the same name under two kinds differs, and 150 equals
    // 150.0 but not 150.5.
    EXPECT_EQ(TranscriptionError::modelNotInstalled("a"), TranscriptionError::modelNotInstalled("a"));
    EXPECT_NE(TranscriptionError::modelNotInstalled("a"), TranscriptionError::modelNotInstalled("b"));
    EXPECT_NE(TranscriptionError::modelNotInstalled("a"), TranscriptionError::appleSpeechModelMissing("a"));
    EXPECT_EQ(TranscriptionError::timedOut(150), TranscriptionError::timedOut(150.0));
    EXPECT_NE(TranscriptionError::timedOut(150), TranscriptionError::timedOut(150.5));
}

TEST_F(TranscriptionServiceTest, TranscribesTheRecordingWithOneTimingPerToken)
{
    // Tokens {1, 2, 2, 3, 0, 1} read as "hello world worlds hello": piece 3 joins the word before
    // it in the text, yet five timings come back, one per non-silent token, with the piece kept
    // apart.
    Started transcribed(service.transcribe(recording({1, 2, 2, 3, 0, 1}), "parakeet-v3"));
    ASSERT_TRUE(waitUntil([&] { return transcribed.ended(); }, "the transcription"));
    const auto result = transcribed.get();
    EXPECT_EQ(result.text, "hello world worlds hello");
    EXPECT_FLOAT_EQ(result.confidence, 0.9f);
    ASSERT_EQ(result.wordTimings.size(), 5u);
    EXPECT_EQ(result.wordTimings[0], (WordTiming{" hello", 0.16, 0.24}));
    EXPECT_EQ(result.wordTimings[2].word, " world");
    EXPECT_EQ(result.wordTimings[3].word, "s") << "pieces are not joined into words";
    EXPECT_FALSE(result.locale);
    EXPECT_EQ(service.currentModelID(), "parakeet-v3");

    // A result carrying no token timings gives an empty wordTimings list rather than failing.
    murmurik::ASRResult bare;
    bare.text = "x";
    EXPECT_TRUE(TranscriptionService::resultFrom(bare).wordTimings.empty());

    // Forty seconds go through the recognizer's chunking and come out whole.
    std::vector<int> tokens;
    std::string expected;
    // Thirty tokens alternate 1 and 2, each followed by 16 silent blocks, and the recording is
    // padded to 40 seconds; the text expected is "hello world hello ..." with no leading space.
    for (int i = 0; i < 30; ++i) {
        tokens.push_back(1 + i % 2);
        tokens.insert(tokens.end(), 16, 0);
        expected += i == 0 ? "hello" : i % 2 ? " world" : " hello";
    }
    Started transcribedLong(service.transcribe(recording(tokens, 40), "parakeet-v3"));
    ASSERT_TRUE(waitUntil([&] { return transcribedLong.ended(); }, "the long transcription"));
    const auto longResult = transcribedLong.get();
    EXPECT_EQ(longResult.text, expected);
    // Both takes together count one load, so the second reused the recognizer loaded by the first.
    EXPECT_EQ(loads(), 1) << "the recognizer is kept between takes";
}

TEST_F(TranscriptionServiceTest, MissingFilesAndUnreadableAudio)
{
    // With the v2 folder gone the model is not installed, and the take must fail before any hub
    // request or encoder call.
    std::filesystem::remove_all(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2));
    EXPECT_EQ(errorText<TranscriptionError>([&] {
                  Started missing(service.transcribe(recording({1}), "parakeet-v2"));
                  ASSERT_TRUE(waitUntil([&] { return missing.ended(); }, "the transcription to fail"));
                  missing.get();
              }),
              "The speech model “parakeet-v2” isn't installed. Install it on the Models screen.");
    EXPECT_TRUE(hub.requests().empty()) << "a missing model fails without the network";
    EXPECT_EQ(gate->arrivals(), 0);

    // The turnstile was left free: the next take goes through.
    const auto notAudio = library.path() / "notes.wav";
    // A text file with a .wav name reaches the audio reader, whose own error, naming the file,
    // comes back unchanged rather than as a TranscriptionError.
    std::ofstream(notAudio) << "this is not audio";
    const auto converterText = parlane::testing::errorText([&] {
        Started unreadable(service.transcribe(notAudio, "parakeet-v3"));
        ASSERT_TRUE(waitUntil([&] { return unreadable.ended(); }, "the transcription to fail"));
        unreadable.get();
    });
    EXPECT_NE(converterText.find("notes.wav"), std::string::npos)
        << "the converter's own error passes through: " << converterText;
    // After both failures a normal v3 take still succeeds, so neither failure left the turnstile
    // taken.
    Started transcribed(service.transcribe(recording({1}), "parakeet-v3"));
    ASSERT_TRUE(waitUntil([&] { return transcribed.ended(); }, "the next transcription"));
    EXPECT_EQ(transcribed.get().text, "hello");
}

TEST_F(TranscriptionServiceTest, ALoadedRecognizerWhoseFilesWentAwayIsNotInstalled)
{
    Started transcribed(service.transcribe(recording({1}), "parakeet-v3"));
    ASSERT_TRUE(waitUntil([&] { return transcribed.ended(); }, "the transcription"));
    EXPECT_EQ(transcribed.get().text, "hello");
    // Arrivals after the successful take; the failing take below must add none.
    const int arrivals = gate->arrivals();
    // The files go away while the v3 recognizer stays loaded, so the service must check the folder
    // on each take, not just trust the loaded model.
    std::filesystem::remove_all(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3));
    EXPECT_EQ(errorText<TranscriptionError>([&] {
                  Started gone(service.transcribe(recording({2}), "parakeet-v3"));
                  ASSERT_TRUE(waitUntil([&] { return gone.ended(); }, "the transcription to fail"));
                  gone.get();
              }),
              "The speech model “parakeet-v3” isn't installed. Install it on the Models screen.");
    EXPECT_EQ(gate->arrivals(), arrivals) << "the recognizer never saw the take";
    EXPECT_EQ(service.currentModelID(), "parakeet-v3") << "the loaded recognizer stays";
}

TEST_F(TranscriptionServiceTest, APrewarmIsJoinedAndTranscriptionsQueueInTheTurnstile)
{
    // The prewarm runs on its own task, so the transcription below can overlap its load.
    auto prewarm = platform::spawn([this](std::stop_token) { return service.prewarm("parakeet-v3"); });
    // From here every encode call waits at the gate until letGo.
    gate->hold();
    auto first = platform::spawn(
        [this, file = recording({1})](std::stop_token) { return service.transcribe(file, "parakeet-v3"); });
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the recognition to reach the encoder"));
    // One load in the logs means the first transcription joined the prewarm's load instead of
    // starting its own.
    EXPECT_EQ(loads(), 1) << "the transcription joined the prewarm's load";

    // The second take gets its task's own stop token, which is never stopped; the third gets an
    // outside token the test controls.
    auto second = platform::spawn(
        [this, file = recording({2})](std::stop_token t) { return service.transcribe(file, "parakeet-v3", t); });
    std::stop_source cancelled;
    auto third = platform::spawn([this, file = recording({3}), token = cancelled.get_token()](std::stop_token) {
        return service.transcribe(file, "parakeet-v3", token);
    });
    // With the first held in the encoder, 200 ms of the main loop let no other take reach it.
    turnMainLoopFor(std::chrono::milliseconds(200)); // nobody gets past the first
    EXPECT_EQ(gate->arrivals(), 1);
    // Stopping the third while it waits in the turnstile ends it with CancellationError without
    // reaching the recognizer, and the second keeps its place.
    cancelled.request_stop();
    Started thirdEnd(third.value());
    ASSERT_TRUE(waitUntil([&] { return thirdEnd.ended(); }, "the cancelled third transcription to end"));
    EXPECT_THROW(thirdEnd.get(), platform::CancellationError);

    gate->letGo();
    Started firstEnd(first.value());
    ASSERT_TRUE(waitUntil([&] { return firstEnd.ended(); }, "the first transcription"));
    EXPECT_EQ(firstEnd.get().text, "hello");
    Started secondEnd(second.value());
    ASSERT_TRUE(waitUntil([&] { return secondEnd.ended(); }, "the second transcription"));
    EXPECT_EQ(secondEnd.get().text, "world");
    // Two arrivals in all: the first and second recognitions, not the cancelled third.
    EXPECT_EQ(gate->arrivals(), 2) << "the cancelled one never reached the recognizer";
    Started prewarmed(prewarm.value());
    ASSERT_TRUE(waitUntil([&] { return prewarmed.ended(); }, "the prewarm"));
    prewarmed.get();
}

TEST_F(TranscriptionServiceTest, UnloadWaitsForTheRunningTranscriptionAndTheNextLoadsAgain)
{
    gate->hold();
    auto running = platform::spawn(
        [this, file = recording({1})](std::stop_token) { return service.transcribe(file, "parakeet-v3"); });
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the recognition to reach the encoder"));
    // A copy of the manager pointer lets the test check it stays available while unload waits.
    const auto manager = service.asrManager();
    // Unload runs on its own task because it must block while the held take runs.
    auto unload = platform::spawn([this](std::stop_token) { return service.unload(); });
    turnMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(unload.isFinished());
    EXPECT_TRUE(manager->isAvailable()) << "the recognizer is not released under a running transcription";
    gate->letGo();
    Started ran(running.value());
    ASSERT_TRUE(waitUntil([&] { return ran.ended(); }, "the running transcription"));
    EXPECT_EQ(ran.get().text, "hello");
    Started unloaded(unload.value());
    ASSERT_TRUE(waitUntil([&] { return unloaded.ended(); }, "the unload"));
    unloaded.get();
    // After unload no recognizer and no model ID remain, so the next take loads again and the log
    // count reaches 2.
    EXPECT_FALSE(service.asrManager());
    EXPECT_FALSE(service.currentModelID());
    Started next(service.transcribe(recording({2}), "parakeet-v3"));
    ASSERT_TRUE(waitUntil([&] { return next.ended(); }, "the next transcription"));
    EXPECT_EQ(next.get().text, "world");
    EXPECT_EQ(loads(), 2);
}

TEST_F(TranscriptionServiceTest, UnloadDuringALoadLetsTheLoadInstallItsRecognizer)
{
    // The set has to come from the hub, which holds it mid-file: the load is in progress as long as needed.
    std::filesystem::remove_all(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3));
    // The v3 set is only on the remote repository and the hub holds one of its files, so
    // ensureLoaded downloads and keeps loading until release.
    SyntheticParakeetSet::write(remoteRepo(murmurik::Repo::parakeet));
    hub.holdFile("Decoder.mlmodelc/coremldata.bin");
    auto load = platform::spawn([this](std::stop_token) { return service.ensureLoaded("parakeet-v3"); });
    ASSERT_TRUE(waitUntil([&] { return service.isLoading(); }, "the load to start"));
    // Unload during the load ends at once and clears the loading flag, yet once the hub lets go
    // the load still completes and installs its recognizer and model ID.
    Started unloaded(service.unload());
    ASSERT_TRUE(waitUntil([&] { return unloaded.ended(); }, "the unload"));
    unloaded.get();
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.currentModelID());
    hub.release();
    Started loaded(load.value());
    ASSERT_TRUE(waitUntil([&] { return loaded.ended(); }, "the load"));
    loaded.get();
    EXPECT_TRUE(service.asrManager());
    EXPECT_EQ(service.currentModelID(), "parakeet-v3");
}

TEST_F(TranscriptionServiceTest, LoadingAnotherModelKeepsTheRunningTranscriptionsRecognizerAlive)
{
    SyntheticParakeetSet::write(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2));
    gate->hold();
    auto running = platform::spawn(
        [this, file = recording({1, 2})](std::stop_token) { return service.transcribe(file, "parakeet-v3"); });
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the recognition to reach the encoder"));
    // A weak pointer watches the v3 recognizer without keeping it alive itself.
    std::weak_ptr<murmurik::AsrManager> old = service.asrManager();
    // Loading v2 while the v3 take is held makes v2 current, but the running take's reference
    // keeps the v3 recognizer alive until it finishes.
    Started loadedV2(service.loadModelsFrom("parakeet-v2"));
    ASSERT_TRUE(waitUntil([&] { return loadedV2.ended(); }, "the v2 load"));
    loadedV2.get();
    EXPECT_EQ(service.currentModelID(), "parakeet-v2");
    EXPECT_FALSE(old.expired()) << "the running transcription still holds its recognizer";
    gate->letGo();
    Started ran(running.value());
    ASSERT_TRUE(waitUntil([&] { return ran.ended(); }, "the running transcription"));
    EXPECT_EQ(ran.get().text, "hello world");
    // The old recognizer expires only once the take has ended, so the wait allows for its release
    // after the result arrives.
    EXPECT_TRUE(waitUntil([&] { return old.expired(); }, "the old recognizer to go"));
    EXPECT_TRUE(old.expired());
}

TEST_F(TranscriptionServiceTest, FetchesAVersionFromTheHubAndStopsAtOnce)
{
    const auto folder = AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2);
    std::filesystem::remove_all(folder);
    // v2 is only on the remote repository, so modelsExist reports false before any fetch.
    SyntheticParakeetSet::write(remoteRepo(murmurik::Repo::parakeetV2));
    Started present(service.modelsExist(AsrModelVersion::v2));
    ASSERT_TRUE(waitUntil([&] { return present.ended(); }, "the model files to be checked"));
    EXPECT_FALSE(present.get());

    hub.holdFile("Decoder.mlmodelc/coremldata.bin");
    std::stop_source stop;
    auto fetch = platform::spawn(
        [this, token = stop.get_token()](std::stop_token) { return service.loadModels(AsrModelVersion::v2, token); });
    // Requests stop as soon as the hub reports the file held, so the fetch must end with
    // CancellationError mid-download.
    std::thread stopper([&] {
        if (hub.waitUntilHeld())
            stop.request_stop();
    });
    Started fetchEnd(fetch.value());
    ASSERT_TRUE(waitUntil([&] { return fetchEnd.ended(); }, "the stopped fetch to end"));
    EXPECT_THROW(fetchEnd.get(), platform::CancellationError);
    stopper.join();
    // The request count after the stop; releasing the hub must add none, and the partial download
    // does not count as installed.
    const auto requestsAfterStop = hub.requests().size();
    hub.release();
    EXPECT_EQ(hub.requests().size(), requestsAfterStop) << "nothing more is asked after the stop";
    Started presentAfterStop(service.modelsExist(AsrModelVersion::v2));
    ASSERT_TRUE(waitUntil([&] { return presentAfterStop.ended(); }, "the model files to be checked"));
    EXPECT_FALSE(presentAfterStop.get());

    // With the hub's holds cleared, a fresh fetch of v2 completes and its files exist.
    hub.clearSwitches();
    Started fetched(service.loadModels(AsrModelVersion::v2));
    ASSERT_TRUE(waitUntil([&] { return fetched.ended(); }, "the v2 fetch"));
    fetched.get();
    Started presentAfterFetch(service.modelsExist(AsrModelVersion::v2));
    ASSERT_TRUE(waitUntil([&] { return presentAfterFetch.ended(); }, "the model files to be checked"));
    EXPECT_TRUE(presentAfterFetch.get());
    EXPECT_TRUE(std::filesystem::exists(folder / "Encoder.mlmodelc"));
}

TEST_F(TranscriptionServiceTest, TwoVersionsDownloadSideBySideAndHoldUpNoTranscription)
{
    const std::string held = "Decoder.mlmodelc/coremldata.bin";
    for (auto repo : {murmurik::Repo::parakeet, murmurik::Repo::parakeetV2})
        SyntheticParakeetSet::write(remoteRepo(repo));
    // True once the hub has a request for the held file under that repository's path, meaning that
    // version's download is parked on it.
    auto heldFor = [&](murmurik::Repo repo) {
        return !requestsFor(murmurik::remotePath(repo) + "/resolve/main/" + held).empty();
    };
    hub.holdFile(held);
    auto v2 = platform::spawn([this](std::stop_token) { return service.loadModels(AsrModelVersion::v2); });
    ASSERT_TRUE(waitUntil([&] { return heldFor(murmurik::Repo::parakeetV2); }, "the v2 fetch to be held"));

    // While v2's transfer is held, a take of the installed v3 checks its files, loads and recognises.
    Started transcribed(service.transcribe(recording({1, 2}), "parakeet-v3"));
    ASSERT_TRUE(waitUntil([&] { return transcribed.ended(); }, "the v3 transcription"));
    const auto text = transcribed.get().text;
    EXPECT_EQ(text, "hello world");
    EXPECT_FALSE(v2.isFinished()) << "the take waited for the other version's download";
    // A half-fetched v2 does not count as present.
    Started halfFetched(service.modelsExist(AsrModelVersion::v2));
    ASSERT_TRUE(waitUntil([&] { return halfFetched.ended(); }, "the model files to be checked"));
    EXPECT_FALSE(halfFetched.get()) << "half fetched";

    // v3 fetched anew while v2 is still held: both transfers are at the hub at once.
    std::filesystem::remove_all(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3));
    auto v3 = platform::spawn([this](std::stop_token) { return service.loadModels(AsrModelVersion::v3); });
    ASSERT_TRUE(waitUntil([&] { return heldFor(murmurik::Repo::parakeet); }, "the v3 fetch to be held"));
    EXPECT_FALSE(v2.isFinished());
    // While v3 is being downloaded, a v3 take fails at once as not installed rather than waiting
    // for the download.
    const auto missing = parlane::testing::errorText([&] {
        Started refused(service.transcribe(recording({1}), "parakeet-v3"));
        ASSERT_TRUE(waitUntil([&] { return refused.ended(); }, "the transcription to fail"));
        refused.get();
    });
    EXPECT_EQ(missing, TranscriptionError::modelNotInstalled("parakeet-v3").what()) << "at once, not after the download";

    // One release lets both held downloads finish, and both versions then count as present.
    hub.release();
    Started v2End(v2.value());
    ASSERT_TRUE(waitUntil([&] { return v2End.ended(); }, "the v2 fetch"));
    v2End.get();
    Started v3End(v3.value());
    ASSERT_TRUE(waitUntil([&] { return v3End.ended(); }, "the v3 fetch"));
    v3End.get();
    Started v2Present(service.modelsExist(AsrModelVersion::v2));
    ASSERT_TRUE(waitUntil([&] { return v2Present.ended(); }, "the v2 files to be checked"));
    EXPECT_TRUE(v2Present.get());
    Started v3Present(service.modelsExist(AsrModelVersion::v3));
    ASSERT_TRUE(waitUntil([&] { return v3Present.ended(); }, "the v3 files to be checked"));
    EXPECT_TRUE(v3Present.get());
}

TEST_F(TranscriptionServiceTest, AModelThisPlatformCannotRunIsLoadedOnceAndKept)
{
    const auto folder = AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2);
    // A set whose models name an implementation nobody registered (as a real hub set would).
    SyntheticParakeetSet::write(folder);
    // Each model folder gets a parlane-model.json naming an implementation nobody registered.
    for (const auto& model : SyntheticParakeetSet::modelFiles())
        std::ofstream(folder / model / "parlane-model.json") << R"({"implementation": "no.such.model"})";
    // The load error passes through unchanged; the logs show no retry, the files stay, nothing is
    // fetched again and no model becomes current.
    const auto text = parlane::testing::errorText([&] {
        Started refused(service.transcribe(recording({1}), "parakeet-v2"));
        ASSERT_TRUE(waitUntil([&] { return refused.ended(); }, "the transcription to fail"));
        refused.get();
    });
    EXPECT_NE(text.find("Compiled Core ML models cannot run on this platform"), std::string::npos) << text;
    EXPECT_TRUE(logs.withPrefix("First load failed").empty()) << "no retry";
    EXPECT_TRUE(std::filesystem::exists(folder / "Encoder.mlmodelc")) << "nothing deleted";
    EXPECT_TRUE(hub.requests().empty()) << "nothing fetched again";
    EXPECT_FALSE(service.currentModelID());
}
