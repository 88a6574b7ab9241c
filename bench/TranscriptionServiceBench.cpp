// A take's transcription through the service (turnstile, presence test, worker hop, result conversion) against
// the recognizer called directly on the same 15-second file, on the synthetic Parakeet set; goal: at most 1.1×.
#include "dictation/TranscriptionService.h"
#include "platform/async/MainThread.h"
#include "platform/audio/AudioFile.h"
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/AsrModels.h"
#include "support/TempDir.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/speech/SyntheticRecognitionModels.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"
#include "support/RunUntilFinished.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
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
    parlane::testing::ScopedLibrary library;
    SyntheticParakeetSet set;
    SyntheticParakeetSet::write(murmurik::AsrModels::defaultCacheDirectory(murmurik::AsrModelVersion::v3));
    const auto take = fifteenSeconds(library.path());

    parlane::TranscriptionService service;
    murmurik::AsrManager direct;
    direct.initialize(murmurik::AsrModels::load(murmurik::AsrModels::defaultCacheDirectory()));
    parlane::bench::runUntilFinished(service.transcribe(take, "parakeet-v3")); // loads once, outside the figures

    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < 41; ++round) {
            auto start = Clock::now();
            benchmark::DoNotOptimize(parlane::bench::runUntilFinished(service.transcribe(take, "parakeet-v3")));
            ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            start = Clock::now();
            benchmark::DoNotOptimize(direct.transcribe(take, murmurik::AudioSource::microphone));
            peer.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const double a = ours[ours.size() / 2], b = peer[peer.size() / 2];
    state.counters["service_ms"] = a * 1e3;
    state.counters["direct_ms"] = b * 1e3;
    char detail[96];
    std::snprintf(detail, sizeof detail, "%.2f ms vs %.2f ms", a * 1e3, b * 1e3);
    parlane::bench::printRatio("transcription_service_vs_recognizer", a / b, "<=", 1.1, detail);
}
BENCHMARK(BM_TranscribeThroughTheService)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
