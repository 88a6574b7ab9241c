// Offline diarization over one hour of audio:
// - the whole run through process(url) on a two-voice WAV with the tone stand-ins, each stand-in
//   timing its own calls: the pipeline's own real-time factor (goal ≤ 0.01), the segmentation's
//   own real-time factor (goal ≤ 0.001), wall time against the sum of the two overlapping stages,
//   peak memory;
// - the embedding stage's own real-time factor (goal ≤ 0.001), on the same file with the hour's
//   segmentation ready before it starts: inside the pipeline the stage also waits for every window
//   the slower segmentation has not put out yet, and that wait is the segmentation's time;
// - decoding the segmentation logits of the hour (1,800 windows × 589 frames × 7 classes) into the
//   processor's records, against SciPy's logsumexp and NumPy's membership product on the same array
//   (bench/offline_diarization_numpy.py; goal ≤ 1);
// - speaker-mask handling for 1,800 windows × 3 speakers with overlaps excluded, at 589 frames and
//   resampled from 293, against the NumPy version of the same steps (goal ≤ 1);
// - reconstruction of the hour (T ≈ 212,000 grid frames, 8 clusters): time (goal well under 1 s) and
//   peak memory (about three T × 8 grids of doubles, ≈ 41 MB).
#include "speech/common/AsyncStream.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/OfflineReconstruction.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/diarization/offline/SpeakerMasks.h"
#include "support/TempDir.h"
#include "support/speech/SyntheticTdtModels.h"
#include "support/speech/diarization/SyntheticOfflineModels.h"
#include "support/speech/diarization/SyntheticVoices.h"
#include "speech/recognizer/AudioFixtures.h"
#include "speech/recognizer/StreamingAudioSourceFactory.h"

#include "support/BenchReport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>

namespace {

using namespace murmurik;
using parlane::testing::BusyTimer;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;

constexpr double hourSeconds = 3600;
constexpr std::int64_t windows = 1800;
constexpr std::int64_t frames = 589;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void goal(const char* name, double value, double limit, const std::string& detail)
{
    parlane::bench::printRatio(name, value, "<=", limit, detail);
}

// The model with the time of its own calls added to `busy`.
MLModel timed(const MLModel& model, std::shared_ptr<std::atomic<std::int64_t>> busy)
{
    return MLModel::make(
        model.modelDescription(),
        [model, busy](const MLFeatureProvider& in, parlane::platform::MLPredictionOutputs& out) {
            const BusyTimer timer(*busy);
            const auto result = model.prediction(in);
            for (const auto& name : result->featureNames())
                out.set(name, *result->featureValue(name));
        },
        model.configuration(),
        [model, busy](const MLBatchProvider& inputs, const MLPredictionOptions& options) {
            const BusyTimer timer(*busy);
            return model.predictions(inputs, options);
        });
}

// The embedding stage's own seconds over the file (its wall time less the stand-ins' calls), with every window's
// segmentation already in its stream, as when the segmentation keeps ahead.
struct StageTimes {
    double own = 0;
    double standIns = 0;
};
StageTimes embeddingStageAlone(const std::filesystem::path& wav, const OfflineDiarizerModels& models,
                               std::atomic<std::int64_t>& busy)
{
    const auto config = OfflineDiarizerConfig::defaultConfig();
    auto [source, loading] =
        StreamingAudioSourceFactory().makeDiskBackedSource(wav, static_cast<double>(config.sampleRate()));
    benchmark::DoNotOptimize(loading);
    auto [stream, continuation] = AsyncStream<SegmentationChunk>::makeStream();
    OfflineSegmentationProcessor().segment(source, models.segmentationModel, config,
                                           [&](const SegmentationChunk& chunk) { return !continuation.yield(chunk); });
    continuation.finish();
    const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                              PLDATransform(models.pldaRhoModel, models.pldaPsi), config);
    busy = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto embeddings = extractor.extractEmbeddings(source, stream);
    const double wall = since(started);
    benchmark::DoNotOptimize(embeddings.data());
    source.cleanup();
    return {wall - busy / 1e9, busy / 1e9};
}

void BM_OfflineDiarizationHour(benchmark::State& state)
{
    // The stand-ins keep no copies of their inputs: that memory would be theirs, not the pipeline's.
    const parlane::testing::SyntheticOfflineSet set({.segmentation = {.keepInputs = false}});
    auto segmentationBusy = std::make_shared<std::atomic<std::int64_t>>(0);
    auto embeddingBusy = std::make_shared<std::atomic<std::int64_t>>(0);
    OfflineDiarizerModels models{timed(set.segmentation().model, segmentationBusy),
                                 timed(set.fbank().model, embeddingBusy),
                                 timed(set.embedding().model, embeddingBusy),
                                 timed(set.plda().model, embeddingBusy),
                                 std::vector<double>(128, 1.0),
                                 0.0};
    parlane::testing::TempDir folder;
    const auto wav = folder / "hour.wav";
    {
        std::vector<SyntheticVoices::Turn> turns;
        for (int t = 0; t < 720; ++t)
            turns.push_back({t % 2 == 0 ? Voice::A : Voice::B, 5.0 * t, 5.0 * (t + 1)});
        const auto samples = SyntheticVoices::timeline(turns, hourSeconds);
        murmurik::testing::writeFile(wav,
                                     murmurik::testing::makeBuffer(16000, 1, static_cast<uint32_t>(samples.size()),
                                                                   [&](uint32_t, uint32_t i) { return samples[i]; }));
    }
    // Given its models: nothing loads from the folder.
    OfflineDiarizerManager manager(folder.path());
    manager.initialize(models);
    for (auto _ : state) {
        *segmentationBusy = 0;
        *embeddingBusy = 0;
        const double before = parlane::bench::statusMegabytes("VmRSS:");
        parlane::bench::resetPeakResident();
        const auto started = std::chrono::steady_clock::now();
        const auto result = manager.process(wav);
        const double wall = since(started);
        const double peak = parlane::bench::statusMegabytes("VmHWM:") - before;
        const auto& t = *result.timings;
        const double segBusy = *segmentationBusy / 1e9, embBusy = *embeddingBusy / 1e9;
        const double segmentationOwn = t.segmentationSeconds() - segBusy;
        const double stageOwn = t.embeddingExtractionSeconds() - embBusy;
        // The stages overlap; their own times are added up, so the figure counts every second of our work.
        const double own = t.audioLoadingSeconds() + segmentationOwn + stageOwn + t.speakerClusteringSeconds() +
            t.postProcessingSeconds();
        goal("offline_pipeline_hour_own_rtf", own / hourSeconds, 0.01,
             fmt::format("wall {:.2f} s, stand-ins {:.2f} s, loading {:.2f} s, segmentation {:.2f} s, embedding "
                         "{:.2f} s, clustering {:.2f} s, post-processing {:.2f} s, segmentation + embedding {:.2f} s "
                         "against wall {:.2f} s, peak {:.0f} MB, {} segments; no peer; load {}",
                         wall, segBusy + embBusy, t.audioLoadingSeconds(), t.segmentationSeconds(),
                         t.embeddingExtractionSeconds(), t.speakerClusteringSeconds(), t.postProcessingSeconds(),
                         t.segmentationSeconds() + t.embeddingExtractionSeconds(), wall, peak, result.segments.size(),
                         parlane::bench::machineLoad()));
        goal("offline_segmentation_hour_own_rtf", segmentationOwn / hourSeconds, 0.001,
             fmt::format("{:.3f} ms per window, stand-in {:.3f} ms per window; no peer; load {}",
                         1000 * segmentationOwn / windows, 1000 * segBusy / windows, parlane::bench::machineLoad()));
        const auto alone = embeddingStageAlone(wav, models, *embeddingBusy);
        goal("offline_embedding_stage_hour_own_rtf", alone.own / hourSeconds, 0.001,
             fmt::format("{:.3f} ms per window with the segmentation ready, stand-ins {:.3f} ms per window; in the "
                         "pipeline, its wait for the segmentation included, {:.3f} ms per window; no peer; load {}",
                         1000 * alone.own / windows, 1000 * alone.standIns / windows, 1000 * stageOwn / windows,
                         parlane::bench::machineLoad()));
    }
}
BENCHMARK(BM_OfflineDiarizationHour)->Iterations(1)->Unit(benchmark::kMillisecond);

// Decoding the logits of an hour into the segmentation's records, as the processor does window by window.
void BM_SegmentationDecodingHour(benchmark::State& state)
{
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0, 3);
    std::vector<float> logits(static_cast<std::size_t>(windows * frames * 7));
    for (auto& v : logits)
        v = normal(random);
    parlane::testing::TempDir folder;
    parlane::bench::writeRaw(folder / "logits.f32", logits);
    // NumPy's best of three reuses its arrays' memory: glibc serves them from the heap once the first large free has
    // raised its thresholds. Our windows are small blocks, whose pages glibc hands back to the kernel when the
    // round's output is freed, so each round would fault in 42 MB afresh (several times the decoding itself on a
    // busy virtual machine). The heap is kept for the rounds, so that both sides decode into memory they hold; the
    // first round, on fresh pages, is shown beside the ratio.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    double best = 1e9, first = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        OfflineSegmentationProcessor::Statistics stats;
        SegmentationOutput output;
        for (std::int64_t w = 0; w < windows; ++w) {
            auto decoded = OfflineSegmentationProcessor::decodeWindow(
                std::span<const float>(logits).subspan(static_cast<std::size_t>(w * frames * 7),
                                                       static_cast<std::size_t>(frames * 7)),
                frames, 7, 0.5f, stats);
            output.logProbs.push_back(std::move(decoded.logProbs));
            output.speakerWeights.push_back(std::move(decoded.speakerWeights));
        }
        const double seconds = since(started);
        best = std::min(best, seconds);
        if (first == 0)
            first = seconds;
        benchmark::DoNotOptimize(output);
    }
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    const auto peer = parlane::bench::runPeer("offline_diarization_numpy.py",
                                              {"decode", (folder / "logits.f32").string(), "1800", "589", "7"});
    double peerFirst = 0;
    if (peer && std::sscanf(peer->rest.c_str(), "first=%lf", &peerFirst) == 1)
        goal("offline_segmentation_decoding_hour_vs_scipy", best / peer->seconds, 1,
             fmt::format("{:.3f} s vs SciPy {:.3f} s, bests of 3 on memory each side holds; first rounds, on fresh "
                         "pages: {:.3f} s vs SciPy {:.3f} s; load {}",
                         best, peer->seconds, first, peerFirst, parlane::bench::machineLoad()));
    else
        parlane::bench::printRatioUnmeasured("offline_segmentation_decoding_hour_vs_scipy", "<=", 1,
                                             fmt::format("the peer did not run (python3-numpy, python3-scipy); "
                                                         "ours {:.3f} s",
                                                         best));
}
BENCHMARK(BM_SegmentationDecodingHour)->Iterations(3)->Unit(benchmark::kMillisecond);

std::vector<FrameRows> randomWeights(std::int64_t n)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0, 1);
    std::vector<FrameRows> weights(windows, FrameRows(static_cast<std::size_t>(n), 3));
    for (auto& window : weights)
        for (auto& v : window.values())
            v = uniform(random) < 0.5f ? 0.0f : uniform(random);
    return weights;
}

void BM_SpeakerMasksHour(benchmark::State& state)
{
    const auto n = state.range(0);
    const auto weights = randomWeights(n);
    std::vector<float> flat;
    for (const auto& window : weights)
        flat.insert(flat.end(), window.values().begin(), window.values().end());
    parlane::testing::TempDir folder;
    parlane::bench::writeRaw(folder / "weights.f32", flat);
    double best = 1e9;
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        MaskResampler resampler;
        std::vector<float> full(static_cast<std::size_t>(n));
        kept = 0;
        for (const auto& window : weights) {
            const auto flags = SpeakerMasks::overlapFlags(window, true);
            for (std::size_t s = 0; s < 3; ++s) {
                for (std::size_t f = 0; f < full.size(); ++f)
                    full[f] = window[f][s];
                if (SpeakerMasks::sum(full) <= 0)
                    continue;
                const auto choice = SpeakerMasks::choose(full, flags, 60.0f);
                const auto resampled = resampler.resample(choice.mask, frames);
                kept += resampled.size() == static_cast<std::size_t>(frames);
            }
        }
        best = std::min(best, since(started));
    }
    benchmark::DoNotOptimize(kept);
    const auto peer =
        parlane::bench::runPeer("offline_diarization_numpy.py",
                                {"masks", (folder / "weights.f32").string(), "1800", std::to_string(n), "589"});
    const auto name = "offline_speaker_masks_hour_" + std::to_string(n) + "_frames_vs_numpy";
    if (peer)
        goal(name.c_str(), best / peer->seconds, 1, fmt::format("{:.4f} s vs NumPy {:.4f} s", best, peer->seconds));
    else
        parlane::bench::printRatioUnmeasured(name, "<=", 1,
                                             fmt::format("the peer did not run (python3-numpy); ours {:.4f} s", best));
}
BENCHMARK(BM_SpeakerMasksHour)->Arg(589)->Arg(293)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OfflineReconstructionHour(benchmark::State& state)
{
    SegmentationOutput segmentation;
    segmentation.numChunks = windows;
    segmentation.numFrames = frames;
    segmentation.numSpeakers = 3;
    segmentation.frameDuration = 10.0 / frames;
    // Speakers taking turns: in the hour, one of 8 speakers every 5 s; each window's slot s is the
    // speaker of its (s + 1)-th turn, so neighbouring windows agree on who talks when.
    std::vector<std::vector<int>> labels(windows, std::vector<int>(3));
    segmentation.speakerWeights.assign(windows, FrameRows(frames, 3));
    for (std::int64_t w = 0; w < windows; ++w) {
        const double offset = 2.0 * static_cast<double>(w);
        segmentation.chunkOffsets.push_back(offset);
        const auto firstTurn = static_cast<std::int64_t>(offset / 5.0);
        for (std::int64_t s = 0; s < 3; ++s)
            labels[static_cast<std::size_t>(w)][static_cast<std::size_t>(s)] = static_cast<int>((firstTurn + s) % 8);
        for (std::int64_t f = 0; f < frames; ++f) {
            const auto turn = static_cast<std::int64_t>((offset + f * segmentation.frameDuration) / 5.0);
            segmentation.speakerWeights[static_cast<std::size_t>(w)][static_cast<std::size_t>(f)]
                                       [static_cast<std::size_t>(turn - firstTurn)] = 0.9f;
        }
    }
    const std::vector<std::vector<double>> centroids(8, std::vector<double>(256, 0.1));
    const OfflineReconstruction reconstruction(OfflineDiarizerConfig::defaultConfig());
    double best = 1e9, peak = 0;
    std::size_t segments = 0;
    for (auto _ : state) {
        const double before = parlane::bench::statusMegabytes("VmRSS:");
        parlane::bench::resetPeakResident();
        const auto started = std::chrono::steady_clock::now();
        segments = reconstruction.reconstruct(segmentation, labels, centroids).size();
        best = std::min(best, since(started));
        peak = std::max(peak, parlane::bench::statusMegabytes("VmHWM:") - before);
    }
    goal("offline_reconstruction_hour_seconds", best, 1,
         fmt::format("peak {:.0f} MB against ≈ 41 MB for three T × 8 grids, {} segments; no peer; load {}", peak,
                     segments, parlane::bench::machineLoad()));
}
BENCHMARK(BM_OfflineReconstructionHour)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
