/*
 * Tests AudioStream, which gathers samples written in pieces into a bounded buffer and cuts it
 * into chunks of a fixed duration, each with its start time. The constructor takes the chunk
 * duration and skip in seconds, the start time, a chunking and a startup strategy, the sample rate
 * and an optional capacity in seconds. A receiver bound with bind runs inside write, and one bound
 * with bindDetached runs on another thread. With neither, chunks wait to be pulled with readChunk
 * or withNextChunk. Timed writes pad gaps with zeros or overwrite the newest samples.
 */
#include "AudioFixtures.h"

#include "speech/recognizer/AudioStream.h"

#include <gtest/gtest.h>

#include "speech/common/AppLogCapture.h"
#include "support/WaitLimit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

using namespace murmurik;
using Chunking = AudioStreamChunkingStrategy;
using Startup = AudioStreamStartupStrategy;

namespace {

// Sample k holds from + k, so a chunk's contents name exactly the samples it was cut from.
std::vector<float> counting(size_t n, float from = 1)
{
    std::vector<float> samples(n);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

struct Collector {
    std::vector<AudioStream::Chunk> chunks;
    // Records each delivered chunk with its start time. bind runs the receiver inside write, so a
    // test can check right after each write.
    void attach(AudioStream& stream)
    {
        stream.bind([this](std::vector<float> chunk, double time) { chunks.emplace_back(std::move(chunk), time); });
    }
};

} // namespace

TEST(AudioStream, FixedSkipWaitsForAFullChunkThenHopsHalfAChunk)
{
    // 1 s chunks with a 0.5 s skip at 16 kHz give 16000 samples per chunk and a hop of 8000.
    AudioStream stream(1.0, 0.5, 10.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    Collector got;
    got.attach(stream);
    stream.write(counting(15999));
    EXPECT_TRUE(got.chunks.empty());
    stream.write(counting(1, 16000));
    ASSERT_EQ(got.chunks.size(), 1u);
    EXPECT_EQ(got.chunks[0].first, counting(16000));
    EXPECT_EQ(got.chunks[0].second, 10.0);

    // 8000 more samples complete the next chunk, 8000 samples later: samples 8001 to 24000, at
    // 10.5 s. The overlap is 16000 − 8000 = 8000 samples, 0.5 s.
    stream.write(counting(8000, 16001));
    ASSERT_EQ(got.chunks.size(), 2u);
    EXPECT_EQ(got.chunks[1].second, 10.5);
    EXPECT_EQ(got.chunks[1].first, counting(16000, 8001)) << "the first half repeats the previous second half";
    EXPECT_EQ(stream.overlapSampleCount(), 8000);
    EXPECT_EQ(stream.overlapDuration(), 0.5);
}

TEST(AudioStream, StartSilentDeliversAHalfSilentFirstChunk)
{
    // startSilent delivers after only one skip of 8000 samples. The chunk is 8000 zeros followed
    // by the samples, and its time is 0.5 s before the stream's start, at 9.5.
    AudioStream stream(1.0, 0.5, 10.0, Chunking::useFixedSkip, Startup::startSilent, 16000);
    Collector got;
    got.attach(stream);
    stream.write(counting(8000));
    ASSERT_EQ(got.chunks.size(), 1u);
    EXPECT_EQ(got.chunks[0].second, 9.5);
    const auto& chunk = got.chunks[0].first;
    ASSERT_EQ(chunk.size(), 16000u);
    EXPECT_EQ(std::vector<float>(chunk.begin(), chunk.begin() + 8000), std::vector<float>(8000, 0.0f));
    EXPECT_EQ(std::vector<float>(chunk.begin() + 8000, chunk.end()), counting(8000));
}

TEST(AudioStream, RampUpGrowsChunksFromTheBufferStart)
{
    // Ramp-up cuts chunks from the buffer's start, growing by one skip each time: 8000 and then
    // 16000 samples, both at time 0.0.
    AudioStream stream(1.0, 0.5, 0.0, Chunking::useFixedSkip, Startup::rampUpChunkSize, 16000);
    Collector got;
    got.attach(stream);
    stream.write(counting(16000));
    ASSERT_EQ(got.chunks.size(), 2u);
    EXPECT_EQ(got.chunks[0].first, counting(8000));
    EXPECT_EQ(got.chunks[1].first, counting(16000));
    EXPECT_EQ(got.chunks[0].second, 0.0);
    EXPECT_EQ(got.chunks[1].second, 0.0);
}

TEST(AudioStream, MostRecentTakesTheNewestSamples)
{
    // 0.5 s at 16 Hz is 8 samples, the skip is 4 and the capacity 32. After 11 samples, the newest
    // 8 (4 to 11) start at index 3, time 3/16 = 0.1875; four more give 8 to 15 at 7/16 = 0.4375.
    AudioStream stream(0.5, 0.25, 0.0, Chunking::useMostRecent, Startup::waitForFullChunk, 16, 2.0);
    Collector got;
    got.attach(stream);
    stream.write(counting(11));
    ASSERT_EQ(got.chunks.size(), 1u);
    EXPECT_EQ(got.chunks[0].first, counting(8, 4));
    EXPECT_EQ(got.chunks[0].second, 0.1875);
    stream.write(counting(4, 12));
    ASSERT_EQ(got.chunks.size(), 2u);
    EXPECT_EQ(got.chunks[1].first, counting(8, 8)) << "the kept overlap and the new samples";
    EXPECT_EQ(got.chunks[1].second, 0.4375);
}

TEST(AudioStream, TimedWritesPadGapsAndOverwriteOverlaps)
{
    // A timed write's time is the end of its samples: 4000 samples at 16 kHz end at 0.25 s.
    AudioStream stream(1.0, 1.0, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000, 2.0);
    stream.write(counting(4000), 0.25);
    // These end 0.25 s later than the stream expects: 4,000 zeros go in first.
    stream.write(counting(4000, 5000), 0.75);
    EXPECT_EQ(stream.writeIndex(), 12000);
    // These claim to end where the zeros ended: they overwrite the newest 4,000 samples.
    stream.write(counting(4000, 9000), 0.75);
    EXPECT_EQ(stream.writeIndex(), 12000);
    // The untimed write completes 16000 samples, one chunk; with a 1 s skip there is no second.
    stream.write(counting(4000, 20000));
    auto chunk = stream.readChunk();
    ASSERT_TRUE(chunk);
    const auto& samples = chunk->first;
    EXPECT_EQ(samples[3999], 4000);
    EXPECT_EQ(samples[4000], 0.0f);
    EXPECT_EQ(samples[7999], 0.0f);
    EXPECT_EQ(samples[8000], 9000);
    EXPECT_EQ(samples[12000], 20000);
    EXPECT_FALSE(stream.readChunk());
}

TEST(AudioStream, TimesOutOfRangeAreRefusedBeforeAnythingChanges)
{
    struct Case {
        double start;
        double time;
    };
    for (const Case& c :
         {Case{std::nan(""), 1.0}, Case{-5e14, 5e14}, Case{0.0, std::numeric_limits<double>::infinity()}}) {
        // A NaN time, an extreme start and time pair, and infinity each throw invalid_argument,
        // and the earlier 100 samples stay as they were.
        AudioStream stream(1.0, 1.0, c.start, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
        stream.write(counting(100));
        EXPECT_THROW(stream.write(counting(100), c.time), std::invalid_argument) << c.start << " " << c.time;
        EXPECT_EQ(stream.writeIndex(), 100);
    }
}

TEST(AudioStream, OversizedWritesKeepOnlyTheNewestSamples)
{
    // Capacity 1.5 s at 10 Hz is 15 samples. Of 40 written, only 26 to 40 stay, and the start
    // moves by 25 samples: 5.0 + 2.5 = 7.5 s.
    AudioStream stream(1.0, 1.0, 5.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 10, 1.5);
    stream.write(counting(40));
    EXPECT_EQ(stream.writeIndex(), 15);
    EXPECT_DOUBLE_EQ(stream.bufferStartTime(), 7.5);
    auto chunk = stream.readChunk();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->first, counting(10, 26));
    EXPECT_DOUBLE_EQ(chunk->second, 7.5);

    // A gap larger than the whole buffer: the buffer ends up holding only the newest samples.
    AudioStream gapped(1.0, 1.0, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 10, 1.5);
    // Twenty samples ending at 10.0 s start at 8.0 s, leaving an 80-sample gap of zeros. Only the
    // newest 15 stay, samples 6 to 20, from 8.5 s.
    gapped.write(counting(20), 10.0);
    EXPECT_EQ(gapped.writeIndex(), 15);
    EXPECT_DOUBLE_EQ(gapped.bufferStartTime(), 8.5);
    EXPECT_EQ(gapped.readChunk()->first, counting(10, 6));
}

TEST(AudioStream, EmptyWritesAndPullingWithoutReceiver)
{
    // With no skip given, chunks follow one another without overlap; 1 s at 4 Hz is a 4-sample
    // chunk.
    AudioStream stream(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4);
    stream.write(std::vector<float>{});
    EXPECT_EQ(stream.writeIndex(), 0);
    EXPECT_FALSE(stream.hasNewChunk());
    stream.write(counting(5));
    EXPECT_TRUE(stream.hasNewChunk()) << "nothing is bound, so chunks wait to be pulled";
    // withNextChunk passes the next chunk, as doubles, to the callable and returns its result: 1 +
    // 2 + 3 + 4 plus time 0 gives 10.
    auto sum = stream.withNextChunk<std::vector<double>>(
        [](std::vector<double> chunk, double time) { return std::accumulate(chunk.begin(), chunk.end(), time); });
    EXPECT_EQ(sum, std::optional<double>(10.0));
    EXPECT_FALSE(stream.hasNewChunk());
}

TEST(AudioStream, ReceiverErrorsStopDeliveryAndReachTheWriter)
{
    // Capacity 4 s holds 16 samples, so 12 samples make three chunks. The first receiver error
    // leaves write with the exception and stops delivery.
    AudioStream stream(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4, 4.0);
    int calls = 0;
    stream.bind([&](std::vector<float>, double) {
        ++calls;
        throw std::runtime_error("receiver failed");
    });
    EXPECT_THROW(stream.write(counting(12)), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stream.hasNewChunk()) << "the other chunks stay for later";

    // A receiver may unbind itself: delivery ends with the chunk in hand.
    stream.bind([&](std::vector<float>, double) {
        ++calls;
        stream.unbind();
    });
    // Two chunks are still pending, but the receiver unbinds during its first call, so it runs
    // only once.
    stream.write(counting(1));
    EXPECT_EQ(calls, 2);
}

// What a detached receiver saw; shared with it, so that a delivery that outlives the test
// cannot touch freed memory.
struct DetachedLog {
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = false;
    // Deliveries running at this moment; mostAtOnce keeps the highest count seen.
    int running = 0;
    int mostAtOnce = 0;
    std::vector<double> times;

    void openGate()
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
};

TEST(AudioStream, DetachedDeliveryIsInOrderOneAtATimeAndEndsWithTheStream)
{
    // The log outlives the stream. The closing brace destroys the stream, and the checks after it
    // show that destruction waits for every delivery.
    auto log = std::make_shared<DetachedLog>();
    {
        AudioStream stream(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4);
        stream.bindDetached([log](std::vector<float>, double time) {
            std::unique_lock lock(log->mutex);
            log->mostAtOnce = std::max(log->mostAtOnce, ++log->running);
            // The first chunk is held until the writer is done: the writer must not wait for it.
            if (log->times.empty())
                log->changed.wait_for(lock, parlane::testing::waitLimit, [&] { return log->gateOpen; });
            log->times.push_back(time);
            --log->running;
        });
        // The first delivery blocks until the gate opens, so all 20 writes finishing first shows
        // that write does not wait for a detached receiver.
        for (int i = 0; i < 20; ++i)
            stream.write(counting(4));
        log->openGate();
    }
    // The stream is gone: every delivery has ended.
    std::lock_guard lock(log->mutex);
    // Each write of 4 samples is one 1 s chunk, so the times run from 0 to 19.
    std::vector<double> expected(20);
    std::iota(expected.begin(), expected.end(), 0.0);
    EXPECT_EQ(log->times, expected) << "every chunk, in stream order, before the stream's end";
    EXPECT_EQ(log->mostAtOnce, 1) << "one delivery at a time";
}

TEST(AudioStream, ADetachedReceiversErrorIsLoggedAndDeliveryGoesOn)
{
    AppLogCapture capture;
    auto log = std::make_shared<DetachedLog>();
    {
        AudioStream stream(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4);
        stream.bindDetached([log](std::vector<float>, double time) {
            // The chunk at 1.0 s fails. The failure is logged at error level under AudioStream,
            // with the time to three decimals, and the chunks at 0 and 2 still arrive.
            if (time == 1.0)
                throw std::runtime_error("receiver failed");
            std::lock_guard lock(log->mutex);
            log->times.push_back(time);
        });
        for (int i = 0; i < 3; ++i)
            stream.write(counting(4));
    }
    EXPECT_EQ(log->times, (std::vector<double>{0.0, 2.0}));
    const auto errors = capture.withPrefix("The receiver of the chunk at 1.000 s failed: receiver failed");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, AppLogger::Level::error);
    EXPECT_EQ(errors[0].category, "AudioStream");
}

TEST(AudioStream, RebindingADetachedStreamDeliversWhatTheOldReceiverWasGiven)
{
    auto first = std::make_shared<DetachedLog>();
    auto second = std::make_shared<DetachedLog>();
    auto record = [](std::shared_ptr<DetachedLog> log) {
        return [log](std::vector<float>, double time) {
            std::lock_guard lock(log->mutex);
            log->times.push_back(time);
        };
    };
    {
        AudioStream stream(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4);
        stream.bindDetached(record(first));
        stream.write(counting(4));
        stream.write(counting(4));
        // Chunks already handed to the first receiver still reach it after rebinding. The second
        // receiver gets only the chunk at 2.0, and after unbind the chunk at 3.0 stays in the
        // stream.
        stream.bindDetached(record(second));
        stream.write(counting(4));
        stream.unbind();
        stream.write(counting(4));
        EXPECT_TRUE(stream.hasNewChunk()) << "unbound: the chunk stays in the stream";
    }
    EXPECT_EQ(first->times, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(second->times, (std::vector<double>{2.0}));
}

TEST(AudioStream, RebindingWhileAnotherThreadWritesKeepsEachReceiversChunksInOrder)
{
    std::vector<std::shared_ptr<DetachedLog>> logs;
    {
        AudioStream stream(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4);
        // One thread writes 3000 chunks while this one rebinds 300 times, unbinding every third
        // time. Each receiver must see its times in order; chunks written while unbound stay
        // undelivered, so the total is at most 3000.
        std::thread writer([&] {
            for (int i = 0; i < 3000; ++i)
                stream.write(counting(4));
        });
        for (int i = 0; i < 300; ++i) {
            auto log = std::make_shared<DetachedLog>();
            logs.push_back(log);
            stream.bindDetached([log](std::vector<float>, double time) {
                std::lock_guard lock(log->mutex);
                log->times.push_back(time);
            });
            if (i % 3 == 0)
                stream.unbind();
        }
        writer.join();
    }
    std::size_t delivered = 0;
    for (const auto& log : logs) {
        std::lock_guard lock(log->mutex);
        EXPECT_TRUE(std::is_sorted(log->times.begin(), log->times.end()));
        delivered += log->times.size();
    }
    EXPECT_LE(delivered, 3000u);
}

TEST(AudioStream, BuffersAreConvertedToTheStreamRate)
{
    AudioStream stream(0.5, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    Collector got;
    got.attach(stream);
    // One second of 4-channel 48 kHz audio becomes 16000 mono samples, which is two 0.5 s chunks;
    // channels 0 to 3 average to 1.5.
    stream.write(murmurik::testing::makeBuffer(48000, 4, 48000, [](uint32_t c, uint32_t) { return float(c); }));
    ASSERT_EQ(got.chunks.size(), 2u);
    EXPECT_EQ(got.chunks[1].first.front(), 1.5f) << "four channels averaged";
}

TEST(AudioStream, BadParametersAreRefused)
{
    using Kind = AudioStreamError::Kind;
    struct Case {
        double duration;
        std::optional<double> skip;
        std::optional<double> capacity;
        Kind expected;
    };
    // Each of these is refused with its own kind: a skip longer than the duration, a skip of 0.16
    // samples at 16 kHz, a duration of 0.48 samples, and a 0.9 s capacity under a 1 s chunk.
    for (const Case& c : {Case{1.0, 1.5, std::nullopt, Kind::invalidChunkSkip},
                          Case{1.0, 0.00001, std::nullopt, Kind::invalidChunkSkip},
                          Case{0.00003, std::nullopt, std::nullopt, Kind::invalidChunkDuration},
                          Case{1.0, 0.5, 0.9, Kind::bufferTooSmall}}) {
        try {
            AudioStream stream(c.duration, c.skip, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000,
                               c.capacity);
            ADD_FAILURE() << "created with duration " << c.duration;
        } catch (const AudioStreamError& error) {
            EXPECT_EQ(error.kind(), c.expected) << c.duration;
        }
    }
}
