// One hour of 48 kHz stereo audio converted to 16 kHz mono, by the two roads of the speech
// package: the whole-file converter and the disk-backed streaming source. Reports the
// real-time factor (processing time ÷ audio time) and the peak resident memory of the run.
#include "platform/audio/AudioFile.h"
#include "speech/recognizer/AudioConverter.h"
#include "speech/recognizer/StreamingAudioSourceFactory.h"

#include "support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using parlane::platform::AudioFile;
using parlane::platform::PcmBuffer;
using parlane::platform::SampleFormat;

// Sets both the fixture's length, 3,600 one-second blocks, and the audio time the real-time factor
// divides by.
constexpr double secondsPerHour = 3600;

// The fixture: one hour of a 16-bit stereo recording (a wandering tone with some noise), made once.
struct HourFile {
    std::filesystem::path path;
    HourFile()
    {
        // The process id in the name keeps concurrently running benchmark processes from writing
        // the same file.
        path = std::filesystem::temp_directory_path() / ("parlane-bench-hour-" + std::to_string(::getpid()) + ".wav");
        auto file = AudioFile::createForWriting(path, {48000, 2, SampleFormat::int16});
        // One second per block: each pass fills 48,000 frames and writes them.
        constexpr uint32_t block = 48000;
        auto buffer = PcmBuffer::make({48000, 2, SampleFormat::float32, false}, block);
        uint32_t noise = 1;
        double phase = 0;
        for (int second = 0; second < int(secondsPerHour); ++second) {
            // The pitch climbs 3 Hz per second from 200 Hz, e.g. 1,097 Hz at second 299, and drops
            // back to 200 Hz at second 300; step is the phase advance per sample.
            const double step = 2 * M_PI * (200.0 + 3.0 * (second % 300)) / 48000.0;
            for (uint32_t i = 0; i < block; ++i) {
                // A linear congruential generator; its top 24 bits over 2^24 give a value in [0,
                // 1), scaled to at most 0.02 of noise on the left channel only, so the two
                // channels differ and the downmix has something to average.
                noise = noise * 1664525u + 1013904223u;
                const float tone = float(0.4 * std::sin(phase));
                phase += step;
                buffer->floatChannelData(0)[i] = tone + float(noise >> 8) / float(1u << 24) * 0.02f;
                buffer->floatChannelData(1)[i] = tone * 0.8f;
            }
            // Wrapping the phase once a second keeps it small, so sin keeps its precision across
            // the hour's 172.8 million frames.
            phase = std::fmod(phase, 2 * M_PI);
            // The frame length is set before each write so the whole block is written.
            buffer->setFrameLength(block);
            file.write(*buffer);
        }
    }
    ~HourFile()
    {
        // The error_code overload keeps removal from throwing inside the destructor, e.g. when the
        // file is already gone.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const HourFile& hourFile()
{
    // A function-local static: the hour is written on first use only, shared by both benchmarks,
    // and removed at program exit.
    static const HourFile file;
    return file;
}

using parlane::bench::resetPeakResident;
using parlane::bench::statusMegabytes;

struct HourRun {
    double seconds = 0;
    double peakAboveStartMB = 0; // the run's own peak: resident high-water mark above the resident size before
    size_t samples = 0;
};

template <typename Convert>
HourRun runHour(benchmark::State& state, Convert convert)
{
    const auto& file = hourFile();
    HourRun run;
    // Each pass resets the high-water mark, so VmHWM afterwards is the peak of this conversion
    // alone; subtracting the VmRSS taken before leaves what the conversion added.
    for (auto _ : state) {
        resetPeakResident();
        const double before = statusMegabytes("VmRSS:");
        const auto started = std::chrono::steady_clock::now();
        run.samples = convert(file.path);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        run.peakAboveStartMB = statusMegabytes("VmHWM:") - before;
        // With UseManualTime this figure replaces the loop's wall time, so writing the fixture in
        // hourFile() above is never counted.
        state.SetIterationTime(run.seconds);
        state.counters["samples_out"] = double(run.samples);
        state.counters["peak_above_start_MB"] = run.peakAboveStartMB;
    }
    // Real-time factor of the last pass: a 12-second conversion gives 300.
    state.counters["x_real_time"] = secondsPerHour / run.seconds;
    return run;
}


// The peer: libsndfile reads the same file, each frame's channels are averaged, and libsoxr resamples the mono
// stream at the same quality on one thread. Seconds taken.
double soxrHour(const std::filesystem::path& path)
{
    const auto start = std::chrono::steady_clock::now();
    SF_INFO info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened yields 0 seconds.
    if (!in)
        return 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread and one channel: the peer gets no parallelism, and the downmix is done before
    // soxr sees the samples.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(double(info.samplerate), 16000, 1, &error, &io, &quality, &runtime);
    constexpr sf_count_t block = 48000;
    std::vector<float> frames(static_cast<size_t>(block * info.channels));
    std::vector<float> mono(static_cast<size_t>(block));
    std::vector<float> out(static_cast<size_t>(block));
    std::vector<float> all;
    // Room for the whole output: 172.8 million frames at 48 kHz become about 57.6 million at 16
    // kHz, plus one block of slack, so the vector does not regrow while timed.
    all.reserve(size_t(double(info.frames) * 16000 / info.samplerate) + block);
    for (sf_count_t got; (got = sf_readf_float(in, frames.data(), block)) > 0;) {
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += frames[size_t(i * info.channels + c)];
            mono[size_t(i)] = sum / float(info.channels);
        }
        size_t done = 0;
        // 48,000 mono frames in yield about 16,000 out at the 3:1 ratio, well inside the
        // 48,000-sample output buffer.
        soxr_process(soxr, mono.data(), size_t(got), nullptr, out.data(), out.size(), &done);
        all.insert(all.end(), out.begin(), out.begin() + long(done));
    }
    // Null input marks the end of input; soxr then hands over what its filter still holds, and the
    // loop repeats until a call yields nothing. done starts at 1 so the first call always runs.
    for (size_t done = 1; done > 0;) {
        soxr_process(soxr, nullptr, 0, nullptr, out.data(), out.size(), &done);
        all.insert(all.end(), out.begin(), out.begin() + long(done));
    }
    soxr_delete(soxr);
    sf_close(in);
    benchmark::DoNotOptimize(all.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ConvertHourWholeFile(benchmark::State& state)
{
    const auto run = runHour(state, [](const std::filesystem::path& path) {
        const auto samples = murmurik::AudioConverter().resampleAudioFile(path);
        benchmark::DoNotOptimize(samples.data());
        return samples.size();
    });
    // An hour at 16 kHz is about 57.6 million floats, about 220 MB; the goal lets the run's peak
    // exceed that by at most 64 MB.
    const double outputMB = double(run.samples * sizeof(float)) / (1024.0 * 1024.0);
    char detail[256];
    std::snprintf(detail, sizeof detail, "%.0f MB against the output's %.0f MB + 64 MB", run.peakAboveStartMB,
                  outputMB);
    parlane::bench::printRatio("resample_hour_peak_over_output_plus_64MB", run.peakAboveStartMB / (outputMB + 64),
                               "<=", 1, detail);
    // Rounds of ours and the peer, the first one of each round taking turns: a shared machine's load, which changes
    // slower than a round, hits both alike. The ratio is the median of the rounds' ratios.
    auto ours = [] {
        return parlane::bench::secondsOf([] {
            const auto samples = murmurik::AudioConverter().resampleAudioFile(hourFile().path);
            benchmark::DoNotOptimize(samples.data());
        });
    };
    // Round 0 reuses the time runHour already measured instead of converting again.
    std::vector<double> ratios, oursSeconds{run.seconds}, peerSeconds;
    // Order per round: round 0 ours then peer, round 1 peer then ours, round 2 ours then peer;
    // each round's ratio pairs the latest time of each side.
    for (int round = 0; round < 3; ++round) {
        if (round % 2 == 1)
            peerSeconds.push_back(soxrHour(hourFile().path));
        if (round > 0)
            oursSeconds.push_back(ours());
        if (round % 2 == 0)
            peerSeconds.push_back(soxrHour(hourFile().path));
        ratios.push_back(oursSeconds.back() / peerSeconds.back());
    }
    const double seconds = parlane::bench::median(oursSeconds), peer = parlane::bench::median(peerSeconds);
    std::string perRound;
    for (const double ratio : ratios)
        perRound += (perRound.empty() ? "" : ", ") + std::to_string(ratio).substr(0, 4);
    std::snprintf(detail, sizeof detail,
                  "median of 3 rounds (%s); medians %.2f s vs %.2f s for one hour of 48 kHz stereo 16-bit; %.0fx real "
                  "time; load %s",
                  perRound.c_str(), seconds, peer, secondsPerHour / seconds, parlane::bench::machineLoad().c_str());
    // Goal: the median round has ours take at most 1.25 times the peer's time.
    parlane::bench::printRatio("resample_hour_vs_soxr", parlane::bench::median(ratios), "<=", 1.25, detail);
}

void BM_ConvertHourToDiskBackedSource(benchmark::State& state)
{
    runHour(state, [](const std::filesystem::path& path) {
        auto [source, elapsed] = murmurik::StreamingAudioSourceFactory().makeDiskBackedSource(path, 16000);
        benchmark::DoNotOptimize(elapsed);
        // The count is read before cleanup is called; the cleanup still falls inside the timed
        // span, so its cost counts.
        const auto count = size_t(source.sampleCount());
        source.cleanup();
        return count;
    });
}

} // namespace

// One iteration each: converting an hour is long enough to time once.
BENCHMARK(BM_ConvertHourWholeFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ConvertHourToDiskBackedSource)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
