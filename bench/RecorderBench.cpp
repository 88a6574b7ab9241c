// The recorder's per-buffer work and silence trimming, each measured in one run against the plain libraries
// doing the least the same job needs:
// - tap handling (level, mono, 48 kHz → 16 kHz, WAV write) of ten minutes of 48 kHz stereo in 4,096-frame
//   buffers, against libsoxr + libsndfile on the same buffers (goal: at most 1.3×);
// - trimSilence of a ten-minute 16 kHz recording against one libsndfile read of it (goal: at most 3×).
#include "dictation/AudioRecorder.h"
#include "dictation/SilenceTrimming.h"
#include "platform/audio/AudioFile.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using parlane::platform::AudioFormat;
using parlane::platform::FakeAudioInput;
using parlane::platform::PcmBuffer;
using Seconds = std::chrono::duration<double>;

// Integer division drops the part buffer: 48000 × 600 / 4096 = 7031.25, so 7031 buffers are fed,
// 28,798,976 frames, about 599.98 s of audio.
constexpr int kRecorderBuffers = 48000 * 600 / 4096;
// plainRun reads channel 0's data as left/right pairs (in[2f], in[2f+1]), so the buffers built in
// this format must hold both channels side by side in that one array.
const AudioFormat kStereo48k{48000, 2, parlane::platform::SampleFormat::float32, true};

template <typename F>
double timed(F&& work)
{
    // A steady clock, so a change of the wall clock during a run cannot stretch or shrink the
    // measured seconds.
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

using parlane::bench::median;

// The ratio is ours over peer, checked against the goal with "<=": for example, 130 ms against 100
// ms gives 1.3, which just meets the tap-handling goal of 1.3.
void reportLatency(const char* name, double ours, double peer, double goal)
{
    char detail[96];
    // snprintf truncates rather than overflows if the text ever outgrows the 96 bytes.
    std::snprintf(detail, sizeof detail, "%.1f ms vs %.1f ms", ours * 1e3, peer * 1e3);
    parlane::bench::printRatio(name, ours / peer, "<=", goal, detail);
}

PcmBuffer copyOf(const PcmBuffer& source)
{
    auto copy = *PcmBuffer::make(source.format(), source.frameCapacity());
    // One memcpy of frameLength × channelCount floats from channel 0 copies every sample only
    // because both channels sit in that single array.
    std::memcpy(copy.floatChannelData(0), source.floatChannelData(0),
                sizeof(float) * source.frameLength() * source.format().channelCount);
    copy.setFrameLength(source.frameLength());
    return copy;
}

// Ten minutes of tap buffers, made before the clock starts (the capture thread hands over buffers it already has).
std::vector<PcmBuffer> tenMinutes(const std::vector<PcmBuffer>& templates)
{
    std::vector<PcmBuffer> buffers;
    buffers.reserve(kRecorderBuffers);
    // Buffer i copies template i % 16, so the 16 tones repeat in order; every buffer is a separate
    // copy because recorderRun moves each one away when it feeds it.
    for (int i = 0; i < kRecorderBuffers; ++i)
        buffers.push_back(copyOf(templates[i % templates.size()]));
    return buffers;
}

// Takes the buffers by value so that each can be moved into the fake input, as a capture thread
// hands over its own buffers.
double recorderRun(const parlane::platform::Library& library, std::vector<PcmBuffer> buffers)
{
    auto input = std::make_shared<FakeAudioInput>(kStereo48k);
    parlane::platform::SystemClock clock;
    const auto inUse = std::make_shared<parlane::RecordingsInUse>();
    parlane::AudioRecorder recorder([input] { return input; },
                                    std::make_shared<parlane::platform::UnknownAudioDeviceInfo>(), clock, library,
                                    inUse);
    auto levels = recorder.levels();
    std::optional<parlane::AudioRecorder::Stopped> stopped;
    // The timed span covers start, feeding every buffer and stop, and includes making no buffers.
    const double seconds = timed([&] {
        recorder.start();
        for (PcmBuffer& buffer : buffers)
            input->feed(std::move(buffer));
        stopped = recorder.stop();
    });
    // The recording is deleted outside the timed span, so the five rounds do not pile up
    // ten-minute files in the library.
    if (stopped)
        std::filesystem::remove(stopped->url);
    return seconds;
}

double plainRun(const std::vector<PcmBuffer>& buffers, const std::filesystem::path& file)
{
    // Creating the resampler and opening the file are timed too, to match the recorder's start.
    return timed([&] {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_t soxr = soxr_create(48000, 16000, 1, &error, &io, &quality, nullptr);
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        // Each 4096-frame buffer yields 4096 / 3 ≈ 1365.3 frames at 16 kHz, so 1366 slots hold one
        // buffer's output; the loop assumes every buffer has exactly 4096 frames, as the tone
        // templates do.
        std::vector<float> mono(4096), resampled(1366);
        for (const PcmBuffer& buffer : buffers) {
            const float* in = buffer.floatChannelData(0);
            for (uint32_t f = 0; f < 4096; ++f)
                mono[f] = 0.5f * (in[2 * f] + in[2 * f + 1]);
            size_t done = 0;
            // done reports how many resampled frames this call produced, and only that many are
            // written.
            soxr_process(soxr, mono.data(), 4096, nullptr, resampled.data(), resampled.size(), &done);
            sf_writef_float(out, resampled.data(), sf_count_t(done));
        }
        sf_close(out);
        soxr_delete(soxr);
    });
}

void BM_RecorderTapHandling(benchmark::State& state)
{
    parlane::testing::TempDir library;
    std::vector<PcmBuffer> templates;
    // Sixteen tones from 300 Hz to 1050 Hz in 50 Hz steps, at amplitude 0.3, each starting at
    // frame i × 4096 so the templates follow on from one another.
    for (int i = 0; i < 16; ++i)
        templates.push_back(FakeAudioInput::tone(kStereo48k, 4096, 300 + 50 * i, 0.3f, uint64_t(i) * 4096));
    const auto plainFile = library.path() / "plain.wav";
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            // Each side gets its own fresh ten minutes of copies, made before its timed span,
            // because the recorder run consumes its buffers.
            ours.push_back(recorderRun(parlane::platform::Library{library.path()}, tenMinutes(templates)));
            peer.push_back(plainRun(tenMinutes(templates), plainFile));
        }
    }
    state.counters["recorder_ms"] = median(ours) * 1e3;
    state.counters["plain_ms"] = median(peer) * 1e3;
    reportLatency("recorder_tap_handling", median(ours), median(peer), 1.3);
}
BENCHMARK(BM_RecorderTapHandling)->Iterations(1)->Unit(benchmark::kMillisecond);

void writeTenMinutes(const std::filesystem::path& file)
{
    constexpr uint32_t rate = 16000;
    auto out = parlane::platform::AudioFile::createForWriting(file, {});
    auto buffer = *PcmBuffer::make(AudioFormat::floatMono(rate), rate);
    // 600 one-second buffers: silence for seconds 0–19 and 580–599, and a 220 Hz tone at amplitude
    // 0.2 in between, so 560 s of speech sit between 40 s of quiet.
    for (int second = 0; second < 600; ++second) {
        const bool speech = second >= 20 && second < 580;
        for (uint32_t i = 0; i < rate; ++i)
            buffer.floatChannelData(0)[i] = speech ? 0.2f * float(std::sin(2 * M_PI * 220 * i / rate)) : 0.0f;
        buffer.setFrameLength(rate);
        out.write(buffer);
    }
    out.close();
}

void BM_TrimSilenceTenMinutes(benchmark::State& state)
{
    parlane::testing::TempDir dir;
    const auto original = dir / "original.wav";
    const auto take = dir / "take.wav";
    writeTenMinutes(original);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            // Copied afresh each round, so every trim starts from the same untrimmed ten minutes
            // whatever the previous round left in take.
            std::filesystem::copy_file(original, take, std::filesystem::copy_options::overwrite_existing);
            ours.push_back(timed([&] { benchmark::DoNotOptimize(parlane::trimSilence(take)); }));
            peer.push_back(timed([&] {
                SF_INFO info{};
                // The peer reads the untouched original, all frames in one call, into a buffer of
                // frames × channels floats.
                SNDFILE* in = sf_open(original.c_str(), SFM_READ, &info);
                std::vector<float> samples(size_t(info.frames) * info.channels);
                benchmark::DoNotOptimize(sf_readf_float(in, samples.data(), info.frames));
                sf_close(in);
            }));
        }
    }
    state.counters["trim_ms"] = median(ours) * 1e3;
    state.counters["read_ms"] = median(peer) * 1e3;
    reportLatency("trim_silence_vs_one_read", median(ours), median(peer), 3.0);
}
BENCHMARK(BM_TrimSilenceTenMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
