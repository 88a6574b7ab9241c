/*
 * Drives StreamingAsrManager over synthetic recognition models whose encoder turns blocks of audio
 * into known tokens, so each test can predict the text, the windows cut from the stream and the
 * log. Streaming owns a temporary library folder, the models and a shared manager. audio builds
 * block-level input, and push feeds it in as 16 kHz mono buffers. The preprocessor log shows which
 * windows were recognised and how long each was. Tests cover configuration presets and checks,
 * window sizes, the confirmation rule, recovery from failures, update streams, the injected clock,
 * reset, and a start under a thread limit.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/StreamingAsrError.h"
#include "speech/recognizer/StreamingAsrManager.h"
#include "support/ChildTest.h"
#include "support/TempDir.h"
#include "support/ThreadLimit.h"
#include "support/WaitLimit.h"
#include "support/speech/SyntheticRecognitionModels.h"
#include "AudioFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <iostream>
#include <thread>

using namespace murmurik;
using murmurik::testing::silence;
using parlane::platform::PcmBuffer;
using parlane::testing::SyntheticRecognitionModels;

namespace {

// A stream on the synthetic models; audio goes in as 16 kHz mono pieces.
struct Streaming {
    // Folder handed to the default model-set loader as its library.
    parlane::testing::TempDir library;
    SyntheticRecognitionModels models;
    std::shared_ptr<StreamingAsrManager> manager;

    // An empty clock is passed through unchanged; only the dating test supplies one.
    explicit Streaming(StreamingAsrConfig config, SyntheticRecognitionModels::Options options = {},
                       StreamingAsrManager::WallClock clock = {})
        : models(SyntheticRecognitionModels::make(std::move(options))),
          manager(std::make_shared<StreamingAsrManager>(
              config, StreamingAsrManager::defaultModelSetLoader(parlane::platform::Library{library.path()}),
              std::move(clock)))
    {
    }
    void start() { manager->start(models.asrModels(), AudioSource::microphone); }
    void push(const std::vector<float>& samples, std::size_t piece = 16000)
    {
        // Splits the samples into buffers of at most piece samples. For example, 40,000 samples at
        // the default 16,000 give pieces of 16,000, 16,000 and 8,000.
        for (std::size_t at = 0; at < samples.size(); at += piece) {
            const auto count = static_cast<uint32_t>(std::min(piece, samples.size() - at));
            manager->streamAudio(
                murmurik::testing::makeBuffer(16000, 1, count, [&](auto, auto i) { return samples[at + i]; }));
        }
    }
    // One run per window given to the preprocessor, in order.
    std::vector<parlane::testing::PreprocessorLog::Run> windows() const { return models.preprocessorLog->runs(); }
};

// Token `id` in each of the given blocks, silence elsewhere, `blocks` blocks in all.
std::vector<float> audio(std::size_t blocks, std::initializer_list<std::pair<std::size_t, int>> tokens = {})
{
    // Each block is one level for the synthetic encoder: 1,280 samples, or 80 ms of audio. Level 0
    // is silence, and any other level is the token id placed there.
    std::vector<int> levels(blocks, 0);
    for (const auto& [block, id] : tokens)
        levels[block] = id;
    return SyntheticRecognitionModels::samplesForTokens(levels);
}

// Takes what the stream holds right now without waiting.
std::optional<StreamingTranscriptionUpdate> poll(AsyncStream<StreamingTranscriptionUpdate>& stream)
{
    // A token that is already stopped lets next return at once, empty if no update is waiting.
    std::stop_source stopped;
    stopped.request_stop();
    return stream.next(stopped.get_token());
}

} // namespace

TEST(StreamingAsrConfig, PresetsAndConstruction)
{
    AppLogCapture capture;
    const parlane::testing::TempDir library;
    const auto loader = StreamingAsrManager::defaultModelSetLoader(parlane::platform::Library{library.path()});
    StreamingAsrManager standard(StreamingAsrConfig::defaultConfig(), loader);
    StreamingAsrManager quick(StreamingAsrConfig::lowLatency(), loader);
    // The default preset logs a 15 s chunk with 10 s of left and 2 s of right context. The
    // low-latency preset logs an 11 s chunk with 2 s on each side.
    EXPECT_EQ(
        capture.withPrefix("Initialized StreamingAsrManager with config: chunk=15.0s left=10.0s right=2.0s").size(),
        1u);
    EXPECT_EQ(
        capture.withPrefix("Initialized StreamingAsrManager with config: chunk=11.0s left=2.0s right=2.0s").size(), 1u);
    // The two-argument form takes the chunk and the threshold and fills in the rest. A 4 s chunk
    // gets 1.0, 10, 2 and 10, while a 1.5 s chunk gets a 0.75 s hypothesis chunk.
    EXPECT_EQ(StreamingAsrConfig(4.0, 0.7), StreamingAsrConfig(4.0, 1.0, 10.0, 2.0, 10.0, 0.7));
    EXPECT_EQ(StreamingAsrConfig(1.5, 0.7).hypothesisChunkSeconds, 0.75);
    // Finishing a manager that was never started yields empty text.
    EXPECT_EQ(quick.finish(), "");

    // A NaN, zero or huge chunk, a negative left context and an infinite fifth value are each
    // refused at construction.
    for (const auto& bad :
         {StreamingAsrConfig(std::nan(""), 0.8), StreamingAsrConfig(0.0, 0.8), StreamingAsrConfig(1e300, 0.8),
          StreamingAsrConfig(15, 2, -1, 2, 10, 0.8), StreamingAsrConfig(15, 2, 10, 2, INFINITY, 0.8)}) {
        try {
            StreamingAsrManager refused(bad, loader);
            ADD_FAILURE() << bad.chunkSeconds;
        } catch (const StreamingAsrError& error) {
            EXPECT_EQ(error.kind(), StreamingAsrError::Kind::invalidConfiguration);
            EXPECT_TRUE(std::string(error.what()).starts_with("Invalid configuration: "));
        }
    }
    EXPECT_STREQ(StreamingAsrError::bufferOverflow().what(), "Audio buffer overflow occurred");
    EXPECT_STREQ(StreamingAsrError::streamAlreadyExists(AudioSource::system).what(),
                 "A stream already exists for source: system");
    EXPECT_STREQ(StreamingAsrError::modelsNotLoaded().what(), "ASR models have not been loaded");
}

TEST(StreamingAsrManager, DefaultWindowsWaitForTheirRightContext)
{
    {
        Streaming stream(StreamingAsrConfig::defaultConfig());
        stream.start();
        auto updates = stream.manager->transcriptionUpdates();
        stream.push(silence(256000));
        stream.manager->finish();
        // Nothing was recognised before the input ended; the flush takes 0–240,000, then 80,000–256,000.
        const auto windows = stream.windows();
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_EQ(windows[0].audioLength, 240000);
        EXPECT_EQ(windows[1].audioLength, 176000);
        EXPECT_TRUE(updates.next());
        EXPECT_TRUE(updates.next());
    }

    Streaming stream(StreamingAsrConfig::defaultConfig());
    stream.start();
    auto updates = stream.manager->transcriptionUpdates();
    // A word in block 100 (8.0 s), seen by both windows; the second starts at sample 80,000 (62 frames in).
    stream.push(audio(212, {{100, 7}}));
    // Padding to 272,000 samples gives exactly 17 s, the 15 s chunk plus 2 s of right context,
    // which is when the first window is cut.
    stream.push(silence(272000 - 212 * 1280));
    const auto first = updates.next();
    ASSERT_TRUE(first);
    ASSERT_EQ(stream.windows().size(), 1u);
    EXPECT_EQ(stream.windows()[0].audioLength, 272000);
    EXPECT_EQ(stream.windows()[0].samples, 272000);
    EXPECT_EQ(first->text, "w7");
    EXPECT_TRUE(first->isConfirmed);
    EXPECT_EQ(first->tokens(), std::vector<std::string>{" w7"});

    // At 512,000 samples (32 s), the second chunk (15–30 s) has its right context. With 10 s of
    // left context it starts at 5 s, so the window is 432,000 samples long. The buffer then keeps
    // audio from 30 − 10 = 20 s, which is sample 320,000.
    stream.push(silence(512000 - 272000));
    const auto second = updates.next();
    ASSERT_TRUE(second);
    ASSERT_EQ(stream.windows().size(), 2u);
    EXPECT_EQ(stream.windows()[1].audioLength, 432000);
    EXPECT_EQ(stream.manager->bufferStartIndex(), 320000);
    ASSERT_EQ(second->tokenTimings.size(), 1u);
    // Timings are absolute: the word sits at 8.0 s even though the window starts at 5 s.
    EXPECT_DOUBLE_EQ(second->tokenTimings[0].startTime, 100 * 0.08);
}

TEST(StreamingAsrManager, LowLatencyWindows)
{
    Streaming stream(StreamingAsrConfig::lowLatency());
    stream.start();
    auto updates = stream.manager->transcriptionUpdates();
    // Quarter-second pieces; 24 s of audio covers two 11 s chunks with their 2 s of right context.
    stream.push(silence(384000), 4000);
    ASSERT_TRUE(updates.next());
    ASSERT_TRUE(updates.next());
    const auto windows = stream.windows();
    ASSERT_EQ(windows.size(), 2u);
    // The first window is 11 + 2 = 13 s. The second spans 9–24 s: 2 s of left context, the 11–22 s
    // chunk, and 2 s of right context. The buffer then keeps audio from 22 − 2 = 20 s.
    EXPECT_EQ(windows[0].audioLength, 208000);
    EXPECT_EQ(windows[1].audioLength, 240000);
    EXPECT_EQ(stream.manager->bufferStartIndex(), 320000);
    // The buffer never holds more than one full window plus the piece just pushed.
    EXPECT_LE(stream.manager->peakBufferedSampleCount(), 240000u + 4000u);
}

TEST(StreamingAsrManager, ConfirmationRule)
{
    // Three-second windows without context; confidence 0.9 equals the threshold, three seconds the minimum
    // context. A window that continues the decoder state starts decoding at its frame 25, so words sit later.
    Streaming stream(StreamingAsrConfig(3.0, 0.5, 0.0, 0.0, 3.0, 0.9));
    stream.start();
    AppLogCapture capture;
    auto updates = stream.manager->transcriptionUpdates();
    // 37 blocks are 47,360 samples; padding below brings each to 48,000, one three-second window.
    const auto window = [](std::initializer_list<std::pair<std::size_t, int>> tokens) { return audio(37, tokens); };
    struct Step {
        std::vector<float> samples;
        bool confirmed;
        std::string confirmedText, volatileText;
    };
    // A confirmed update moves the old volatile text into the confirmed text and makes its own
    // text volatile. An unconfirmed update only replaces the volatile text.
    const Step steps[] = {
        {window({{30, 5}}), true, "", "w5"},   {window({{30, 6}}), true, "w5", "w6"},
        {window({}), false, "w5", ""}, // not confirmed, yet it replaces the volatile text
        {window({{31, 9}}), true, "w5", "w9"}, {window({{31, 10}}), true, "w5 w9", "w10"},
    };
    for (const auto& step : steps) {
        auto samples = step.samples;
        samples.resize(48000, 0.0f);
        stream.push(samples);
        const auto update = updates.next();
        ASSERT_TRUE(update);
        EXPECT_EQ(update->isConfirmed, step.confirmed) << update->text;
        EXPECT_EQ(stream.manager->confirmedTranscript(), step.confirmedText);
        EXPECT_EQ(stream.manager->volatileTranscript(), step.volatileText);
        // An empty window carries confidence 0.1, below the 0.9 threshold.
        if (update->text.empty()) {
            EXPECT_FLOAT_EQ(update->confidence, 0.1f);
        }
    }
    EXPECT_EQ(capture.withPrefix("CONFIRMED (0.9, 3.0s context): promoted to confirmed; new volatile 'w5'").size(), 1u);
    EXPECT_EQ(capture.withPrefix("VOLATILE (0.1): low confidence - updated volatile ''").size(), 1u);
    // The empty window is the third one pushed and is logged as chunk 3.
    EXPECT_EQ(capture.withPrefix("Chunk 3: '', time: ").size(), 1u);
    // The result holds w6 even though its volatile text was replaced, so finish does not merely
    // join the confirmed and volatile text.
    EXPECT_EQ(stream.manager->finish(), "w5 w6 w9 w10");
}

TEST(StreamingAsrManager, FailingBuffersAndWindowsAreSkipped)
{
    SyntheticRecognitionModels::Options refusing;
    // Any window carrying token 99 makes the synthetic encoder throw.
    refusing.failingToken = 99;
    Streaming stream(StreamingAsrConfig(1.0, 0.5, 0.0, 0.0, 1.0, 0.9), refusing);
    stream.start();
    AppLogCapture capture;
    auto updates = stream.manager->transcriptionUpdates();

    // One second at 48 kHz in stereo: converted to 16,000 samples.
    stream.manager->streamAudio(murmurik::testing::makeBuffer(48000, 2, 48000, [](auto, auto) { return 0.0f; }));
    ASSERT_TRUE(updates.next());
    EXPECT_EQ(stream.windows().back().audioLength, 16000);

    // A buffer whose conversion cannot be made is dropped.
    stream.manager->streamAudio(murmurik::testing::makeBuffer(1, 1, 300000, [](auto, auto) { return 0.0f; }));
    // A window the model refuses publishes nothing; the decoder state is primed again.
    auto refused = audio(12, {{2, 99}});
    refused.resize(16000, 0.0f);
    stream.push(refused);
    auto fine = audio(12, {{2, 5}});
    fine.resize(16000, 0.0f);
    stream.push(fine);
    // Neither the dropped buffer nor the refused window publishes an update, so the next update is
    // the one for the fine window.
    const auto update = updates.next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text, "w5");
    EXPECT_EQ(capture.withPrefix("Audio buffer processing error: Audio buffer processing failed: ").size(), 1u);
    EXPECT_EQ(capture.withPrefix("Recovering from audio buffer error").size(), 1u);
    EXPECT_EQ(capture.withPrefix("Model processing error: Model processing failed: synthetic encoder refused token 99")
                  .size(),
              1u);
    EXPECT_EQ(capture.withPrefix("Successfully reset decoder state during error recovery").size(), 1u);
    EXPECT_EQ(stream.manager->finish(), "w5");
}

TEST(StreamingAsrManager, UpdateStreamsAndEnding)
{
    Streaming stream(StreamingAsrConfig(1.0, 0.5, 0.0, 0.0, 1.0, 0.9));
    stream.start();
    // A second start on the same manager throws.
    EXPECT_THROW(stream.start(), StreamingAsrError); // one loop per input
    auto first = stream.manager->transcriptionUpdates();
    auto second = stream.manager->transcriptionUpdates();
    stream.push(silence(16000));
    // Updates go to the stream requested last; the earlier stream has nothing waiting.
    ASSERT_TRUE(second.next());
    EXPECT_FALSE(poll(first));

    // An earlier stream that goes away does not cut off the one read after it.
    auto live = stream.manager->transcriptionUpdates();
    {
        auto dropped = std::move(first);
    }
    stream.push(silence(16000));
    ASSERT_TRUE(live.next());
    // Cancel ends the live stream. Audio pushed afterwards never becomes a window, so only the two
    // earlier windows ran.
    stream.manager->cancel();
    EXPECT_FALSE(live.next());   // ended
    stream.push(silence(16000)); // dropped after the end
    EXPECT_EQ(stream.manager->finish(), "");
    EXPECT_EQ(stream.windows().size(), 2u);
}

TEST(StreamingAsrManager, UpdatesAreDatedByTheClockTheManagerWasMadeWith)
{
    // 60 years of 365 days past the clock's epoch.
    const auto dated = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 60));
    Streaming stream(StreamingAsrConfig(1.0, 0.5, 0.0, 0.0, 1.0, 0.9), {}, [dated] { return dated; });
    stream.start();
    auto updates = stream.manager->transcriptionUpdates();
    // Two seconds of audio make two one-second windows, and so two updates.
    stream.push(silence(32000));
    for (int i = 0; i < 2; ++i) {
        const auto update = updates.next();
        ASSERT_TRUE(update);
        EXPECT_EQ(update->timestamp, dated);
    }
}

TEST(StreamingAsrManager, ResetClearsTextAndPrimesAgain)
{
    Streaming stream(StreamingAsrConfig(1.0, 0.5, 0.0, 0.0, 1.0, 0.9));
    stream.start();
    auto updates = stream.manager->transcriptionUpdates();
    auto words = audio(12, {{2, 5}});
    words.resize(16000, 0.0f);
    stream.push(words);
    ASSERT_TRUE(updates.next());
    // Clearing the log leaves only the decoder runs made by reset: exactly one, with target 0,
    // which primes the state again.
    stream.models.tdt.decoderLog->clear();
    stream.manager->reset();
    EXPECT_EQ(stream.manager->volatileTranscript(), "");
    // Reset also returns the buffer's start index to zero.
    EXPECT_EQ(stream.manager->bufferStartIndex(), 0);
    const auto runs = stream.models.tdt.decoderLog->runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].target, 0);
    EXPECT_EQ(stream.manager->finish(), "");
}

TEST(StreamingAsrManager, ResetWhileAWindowIsRecognisedDropsThatWindow)
{
    // The encoder holds the first window until the test lets it go.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = true, entered = false, released = false;
    };
    // Held by a shared pointer so that the hook copied into the options keeps it alive.
    const auto hold = std::make_shared<Hold>();
    SyntheticRecognitionModels::Options options;
    options.onEncode = [hold] {
        std::unique_lock lock(hold->mutex);
        // Only the first encode waits. armed is cleared on entry, so later windows pass straight
        // through.
        if (!std::exchange(hold->armed, false))
            return;
        hold->entered = true;
        hold->changed.notify_all();
        // Bounded by waitLimit, so the hold ends even if the test never releases it.
        hold->changed.wait_for(lock, parlane::testing::waitLimit, [&] { return hold->released; });
    };
    Streaming stream(StreamingAsrConfig(1.0, 0.5, 0.0, 0.0, 1.0, 0.9), options);
    stream.start();
    auto before = audio(12, {{2, 9}});
    before.resize(16000, 0.0f);
    stream.push(before);
    {
        std::unique_lock lock(hold->mutex);
        // Waits until the first window is inside the encoder before resetting.
        ASSERT_TRUE(hold->changed.wait_for(lock, parlane::testing::waitLimit, [&] { return hold->entered; }));
    }
    std::thread resetting([&] { stream.manager->reset(); });
    // The reset empties the samples at once, then waits for the held window's recognizer call.
    const auto deadline = std::chrono::steady_clock::now() + parlane::testing::waitLimit;
    // Polls until the reset has emptied the samples, which shows it does so before the held call
    // returns. The deadline keeps the loop bounded.
    while (stream.manager->bufferedSampleCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    {
        std::lock_guard lock(hold->mutex);
        // Releasing lets the held encode finish; reset then returns and its thread is joined.
        hold->released = true;
        hold->changed.notify_all();
    }
    resetting.join();

    // The new audio starts at position 0 again; nothing of the window before the reset is kept.
    auto after = audio(12, {{2, 5}});
    after.resize(16000, 0.0f);
    stream.push(after);
    // Only the word pushed after the reset survives; w9 from the held window is gone.
    EXPECT_EQ(stream.manager->finish(), "w5");
    EXPECT_EQ(stream.manager->volatileTranscript(), "w5");
}

// Run by the next test as a process of its own, whose address space it may limit.
TEST(StreamingAsrManagerChild, DISABLED_MeetsAThreadLimit)
{
    // Inside the limit, the start cannot create its worker thread and throws with the system's
    // error text. The array cache pre-warm is skipped, with a log line.
    AppLogCapture capture;
    Streaming stream(StreamingAsrConfig(1.0, 0.5, 0.0, 0.0, 1.0, 0.9));
    {
        // The limit lasts for this block only.
        const parlane::testing::ThreadLimit limit;
        try {
            stream.start();
            ADD_FAILURE() << "started without a thread";
        } catch (const StreamingAsrError& error) {
            EXPECT_EQ(error.kind(), StreamingAsrError::Kind::audioBufferProcessingFailed);
            EXPECT_STREQ(error.what(), "Audio buffer processing failed: Resource temporarily unavailable");
        }
    }
    EXPECT_EQ(capture.withPrefix("Array cache prewarm skipped: Resource temporarily unavailable").size(), 1u);
    // Threads can be made again: the same manager starts and recognises.
    stream.start();
    auto said = audio(12, {{2, 9}});
    said.resize(16000, 0.0f);
    stream.push(said);
    EXPECT_EQ(stream.manager->finish(), "w9");
    // The parent process waits for this line.
    std::cout << "ended" << std::endl;
}

// A recognizer that the system makes no thread for (a process limit) fails its start with its own error and may
// start later; its array pool goes without the pre-warm.
TEST(StreamingAsrManager, UnderAThreadLimitTheStartFailsWithItsErrorAndMayBeTriedAgain)
{
    // Runs the disabled test above by name in a separate process and waits for its "ended" line.
    // The test passes only if that line appeared and the child exited with success.
    parlane::testing::ChildTest child("StreamingAsrManagerChild.DISABLED_MeetsAThreadLimit", {});
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}
