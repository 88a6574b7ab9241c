// A take's transcription through the service (turnstile, presence test, result conversion) against the recognizer
// called directly on the same 15-second file, on the synthetic Parakeet set; goal: at most 1.1×. Both run on a worker
// awaited from the main loop, as every blocking call of the program does (the main thread never waits on a
// recognition); the recognizer called on the main thread itself is printed beside, for the cost of that hop.
#include "dictation/TranscriptionService.h"
#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/audio/AudioFile.h"
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/MLArrayCache.h"
#include "speech/recognizer/AsrModels.h"
#include "support/TempDir.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/speech/SyntheticRecognitionModels.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"
#include "support/RunUntilFinished.h"

#include <QCoreApplication>

#include <chrono>
#include <algorithm>
#include <cstdio>

namespace {

using parlane::testing::SyntheticParakeetSet;
using parlane::testing::SyntheticRecognitionModels;

std::filesystem::path fifteenSeconds(const std::filesystem::path& folder)
{
    std::vector<int> blocks;
    while (blocks.size() * SyntheticRecognitionModels::blockSamples < 15 * 16000)
        blocks.push_back(blocks.size() % 3 == 0 ? 1 + int(blocks.size() % 2) : 0);
    auto samples = SyntheticRecognitionModels::samplesForTokens(blocks);
    samples.resize(15 * 16000);
    auto buffer =
        *parlane::platform::PcmBuffer::make(parlane::platform::AudioFormat::floatMono(16000), uint32_t(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    buffer.setFrameLength(uint32_t(samples.size()));
    const auto path = folder / "take.wav";
    auto file = parlane::platform::AudioFile::createForWriting(path, {});
    file.write(buffer);
    file.close();
    return path;
}

void BM_TranscribeThroughTheService(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    parlane::testing::TempDir library;
    const parlane::platform::Library folders{library.path()};
    SyntheticParakeetSet set;
    SyntheticParakeetSet::write(murmurik::AsrModels::defaultCacheDirectory(folders, murmurik::AsrModelVersion::v3));
    const auto take = fifteenSeconds(library.path());

    parlane::platform::SystemClock clock;
    parlane::TranscriptionService service(clock, folders);
    murmurik::AsrManager direct{std::make_shared<murmurik::MLArrayCache>()};
    direct.initialize(murmurik::AsrModels::load(murmurik::AsrModels::defaultCacheDirectory(folders)));
    parlane::bench::runUntilFinished(service.transcribe(take, "parakeet-v3")); // loads once, outside the figures

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const auto throughTheService = [&] {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(parlane::bench::runUntilFinished(service.transcribe(take, "parakeet-v3")));
        return seconds(start);
    };
    const auto recognizerOnAWorker = [&] {
        const auto start = Clock::now();
        auto call = [&] { return direct.transcribe(take, murmurik::AudioSource::microphone); };
        benchmark::DoNotOptimize(parlane::bench::runUntilFinished(parlane::platform::onWorker(call)));
        return seconds(start);
    };
    std::vector<double> ours, peer, onMain;
    for (auto _ : state) {
        for (int round = 0; round < 41; ++round) {
            // Each goes first every other round: neither always finds the caches as the other left them.
            if (round % 2 == 0) {
                ours.push_back(throughTheService());
                peer.push_back(recognizerOnAWorker());
            } else {
                peer.push_back(recognizerOnAWorker());
                ours.push_back(throughTheService());
            }
            const auto start = Clock::now();
            benchmark::DoNotOptimize(direct.transcribe(take, murmurik::AudioSource::microphone));
            onMain.push_back(seconds(start));
        }
    }
    const double a = parlane::bench::median(ours), b = parlane::bench::median(peer), c = parlane::bench::median(onMain);
    state.counters["service_ms"] = a * 1e3;
    state.counters["direct_ms"] = b * 1e3;
    state.counters["direct_on_main_ms"] = c * 1e3;
    char detail[128];
    std::snprintf(detail, sizeof detail, "%.2f ms vs %.2f ms, both on a worker", a * 1e3, b * 1e3);
    parlane::bench::printRatio("transcription_service_vs_recognizer", a / b, "<=", 1.1, detail);
    std::snprintf(detail, sizeof detail, "%.2f ms vs %.2f ms with the recognizer on the calling thread", a * 1e3,
                  c * 1e3);
    parlane::bench::printRatioWithoutGoal("transcription_service_vs_recognizer_on_the_calling_thread", a / c, detail);
}
BENCHMARK(BM_TranscribeThroughTheService)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
