// Offline clustering on one hour of audio at the default settings (1,800 windows × up to 3 speakers
// = 5,400 embeddings of 256 values), on 8 noisy voices and on uniform random directions:
// - the centroid-linkage dendrogram against SciPy's linkage(X, 'centroid') on the same rows,
//   measured in the same run when Debian's python3-scipy is installed (bench/clustering_scipy.py);
//   goal: no slower (ratio ≤ 1), at a fraction of SciPy's memory;
// - the agglomerative clustering around it (unit rows, dendrogram, cut), timed for reference;
// - VBx on 5,400 rho vectors of 128 values with 10 warm-start clusters and 20 iterations, and the
//   clustering step around it (widening, centroids, assignment, chunk map), each against a NumPy
//   transcription on the same data (bench/vbx_numpy.py); goal: no slower (ratio ≤ 1).
#include "speech/diarization/clustering/AHCClustering.h"
#include "speech/diarization/clustering/CentroidLinkage.h"
#include "speech/diarization/clustering/OfflineSpeakerClustering.h"
#include "speech/diarization/clustering/VBxClustering.h"
#include "support/TempDir.h"

#include "support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using parlane::bench::Peer;
using parlane::bench::resetPeakResident;
using parlane::bench::runPeer;
using parlane::bench::statusMegabytes;
using parlane::bench::writeRaw;

constexpr std::size_t kRows = 5400;
constexpr std::size_t kDim = 256;

// Returns kRows rows of kDim values, row-major, each scaled to length 1. With voices, row i is
// centre i % 8 plus noise of 0.8 per value, so rows 3 and 11 share a centre. Without voices, every
// value is plain normal noise, and scaling that gives directions spread evenly over the sphere.
// The fixed seeds make each set the same on every run.
std::vector<double> unitRows(bool voices)
{
    std::mt19937_64 random(voices ? 8 : 1);
    std::normal_distribution<double> normal;
    // Centres are drawn in both cases, so the uniform set also uses up these draws before its rows
    // are drawn.
    std::vector<double> centres(8 * kDim);
    for (double& v : centres)
        v = normal(random);
    std::vector<double> rows(kRows * kDim);
    for (std::size_t i = 0; i < kRows; ++i) {
        double q = 0;
        for (std::size_t k = 0; k < kDim; ++k) {
            double& v = rows[i * kDim + k];
            v = voices ? centres[(i % 8) * kDim + k] + 0.8 * normal(random) : normal(random);
            q += v * v;
        }
        for (std::size_t k = 0; k < kDim; ++k)
            rows[i * kDim + k] /= std::sqrt(q);
    }
    return rows;
}

// SciPy on the same rows.
std::optional<std::tuple<double, double, long>> scipyPeer(const std::vector<double>& rows)
{
    parlane::testing::TempDir folder;
    writeRaw(folder / "rows.f64", rows);
    const auto peer =
        runPeer("clustering_scipy.py", {(folder / "rows.f64").string(), std::to_string(kRows), std::to_string(kDim)});
    double peakMB = 0;
    if (!peer || std::sscanf(peer->rest.c_str(), "peak_mb=%lf", &peakMB) != 1)
        return std::nullopt;
    return std::tuple{peer->seconds, peakMB, peer->peakKiB};
}

// Prints our time over the peer's seconds against the goal of at most 1; for example, 0.30 s
// against 0.40 s prints 0.75. Without a peer, it prints the line as unmeasured and shows our own
// time instead.
void report(const char* name, double ours, const std::optional<Peer>& peer, const char* script)
{
    if (!peer) {
        parlane::bench::printRatioUnmeasured(name, "<=", 1,
                                             "the peer did not run (Debian's python3-numpy); ours " +
                                                 std::to_string(ours) + " s; run bench/" + script + " by hand");
        return;
    }
    const double ratio = ours / peer->seconds;
    char detail[256];
    // The KiB peak is divided by 1024 in integers, so 153,900 KiB shows as 150 MB.
    std::snprintf(detail, sizeof detail, "%.4f s vs %.4f s; NumPy %s; peer process peak %ld MB", ours, peer->seconds,
                  peer->rest.c_str(), peer->peakKiB / 1024);
    parlane::bench::printRatio(name, ratio, "<=", 1, detail);
}

void BM_CentroidLinkageHour(benchmark::State& state)
{
    // Argument 1 selects the eight-voice rows and 0 the uniform ones, as registered below.
    const bool voices = state.range(0) == 1;
    const auto rows = unitRows(voices);
    // Room for kRows − 1 merges of four values each, the shape of SciPy's linkage matrix.
    std::vector<double> output(4 * (kRows - 1));
    // best keeps the fastest iteration and peak the largest memory rise, so one slow pass does not
    // set the reported time.
    double best = 1e300, peak = 0;
    for (auto _ : state) {
        // Resetting the high-water mark first makes VmHWM below reflect this call alone, and
        // subtracting the resident size taken just before gives what the call added.
        resetPeakResident();
        const double before = statusMegabytes("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        const auto status =
            murmurik::fastcluster_compute_centroid_linkage(rows.data(), kRows, kDim, output.data(), output.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With UseManualTime, only the linkage call is counted, not the memory resets and status
        // reads around it.
        state.SetIterationTime(seconds);
        if (status != 0)
            state.SkipWithError("linkage failed");
        best = std::min(best, seconds);
        peak = std::max(peak, statusMegabytes("VmHWM:") - before);
    }
    state.counters["peak_MB"] = peak;
    const char* name = voices ? "linkage_5400x256_voices_vs_scipy" : "linkage_5400x256_uniform_vs_scipy";
    // The peer runs once, after the timed loop, on the same rows timed here.
    if (const auto peer = scipyPeer(rows)) {
        const auto [peerSeconds, peerCallMB, peerProcessKiB] = *peer;
        char detail[256];
        std::snprintf(detail, sizeof detail,
                      "%.2f s vs %.2f s; the call's peak %.0f MB vs %.0f MB; peer process peak %ld MB", best,
                      peerSeconds, peak, peerCallMB, peerProcessKiB / 1024);
        parlane::bench::printRatio(name, best / peerSeconds, "<=", 1, detail);
    } else {
        char detail[256];
        std::snprintf(
            detail, sizeof detail,
            "SciPy not installed (python3-scipy); %.2f s, peak %.0f MB; run bench/clustering_scipy.py by hand", best,
            peak);
        parlane::bench::printRatioUnmeasured(name, "<=", 1, detail);
    }
}
BENCHMARK(BM_CentroidLinkageHour)->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AgglomerativeClusteringHour(benchmark::State& state)
{
    // The rows are copied into one vector per embedding before the loop, so only the clustering
    // and the label scan fall inside the iterations.
    const auto flat = unitRows(state.range(0) == 1);
    std::vector<std::vector<double>> embeddings;
    for (std::size_t i = 0; i < kRows; ++i)
        embeddings.emplace_back(flat.begin() + std::ptrdiff_t(i * kDim), flat.begin() + std::ptrdiff_t((i + 1) * kDim));
    const murmurik::AHCClustering ahc;
    double peak = 0;
    std::size_t clusters = 0;
    for (auto _ : state) {
        resetPeakResident();
        const double before = statusMegabytes("VmRSS:");
        const auto labels = ahc.cluster(embeddings, 0.6);
        // The cluster count is taken as the largest label plus one.
        clusters = std::size_t(*std::max_element(labels.begin(), labels.end())) + 1;
        peak = std::max(peak, statusMegabytes("VmHWM:") - before);
    }
    state.counters["peak_MB"] = peak;
    state.counters["clusters"] = double(clusters);
}
BENCHMARK(BM_AgglomerativeClusteringHour)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

// Ten warm-start clusters for VBx, and ten responsibility columns in the step benchmark.
constexpr std::size_t kVoices = 10;

// 5,400 rho vectors of ten voices and their voice numbers as the warm start.
struct RhoData {
    std::vector<std::vector<double>> rows;
    std::vector<int> labels;
    std::vector<double> psi;
};

// Builds 128-value rows around ten centres of spread 1.2 with noise of 0.9, one psi value per
// dimension drawn from [0.5, 3), and each row's voice as its label. Seed 10 keeps the data the
// same across runs.
RhoData rhoHour()
{
    std::mt19937_64 random(10);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(0.5, 3.0);
    std::vector<std::vector<double>> centres(kVoices, std::vector<double>(128));
    for (auto& c : centres)
        for (double& v : c)
            v = 1.2 * normal(random);
    RhoData data;
    for (std::size_t i = 0; i < kRows; ++i) {
        // Interleaves the voices unevenly: row 1 gets (7 + 0) % 10 = 7, and row 13 gets (91 + 1) %
        // 10 = 2.
        const std::size_t voice = (i * 7 + i / 13) % kVoices;
        std::vector<double> row(128);
        for (std::size_t d = 0; d < 128; ++d)
            row[d] = centres[voice][d] + 0.9 * normal(random);
        data.rows.push_back(std::move(row));
        data.labels.push_back(int(voice));
    }
    for (std::size_t d = 0; d < 128; ++d)
        data.psi.push_back(uniform(random));
    return data;
}

void BM_VBxHour(benchmark::State& state)
{
    const auto data = rhoHour();
    const auto T = std::int64_t(kRows);
    // A one-hot start, row-major with kVoices columns: each row's responsibility is 1 for its own
    // voice and 0 elsewhere.
    std::vector<double> gamma(kRows * kVoices, 0.0);
    for (std::size_t i = 0; i < kRows; ++i)
        gamma[i * kVoices + std::size_t(data.labels[i])] = 1.0;
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Tolerance 0: all 20 iterations run, as in the peer.
        auto result = murmurik::VBxClustering::runVariationalBayes(data.rows, T, 128, data.psi, gamma,
                                                                   std::int64_t(kVoices), 20, 0.0, 0.07, 0.8);
        benchmark::DoNotOptimize(result);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The peer files are written after the timed loop. They hold rho flattened row after row, the
    // labels widened to doubles so every file is f64, and psi. The script then runs in vbx mode on
    // the folder.
    parlane::testing::TempDir folder;
    std::vector<double> flat, labels(data.labels.begin(), data.labels.end());
    for (const auto& row : data.rows)
        flat.insert(flat.end(), row.begin(), row.end());
    writeRaw(folder / "rho.f64", flat);
    writeRaw(folder / "labels.f64", labels);
    writeRaw(folder / "psi.f64", data.psi);
    report("vbx_5400x128_20_iterations_vs_numpy", best, runPeer("vbx_numpy.py", {"vbx", folder.path().string()}),
           "vbx_numpy.py");
}
BENCHMARK(BM_VBxHour)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ClusteringStepHour(benchmark::State& state)
{
    namespace OSC = murmurik::OfflineSpeakerClustering;
    const auto rows = unitRows(true);
    // Embedding i gets chunk i / 3 and speaker i % 3, so row 7 is chunk 2, speaker 1. flat32 and
    // places carry the same values and positions for the peer.
    std::vector<murmurik::TimedEmbedding> embeddings(kRows);
    std::vector<float> flat32;
    std::vector<double> places;
    for (std::size_t i = 0; i < kRows; ++i) {
        embeddings[i].embedding256.assign(rows.begin() + std::ptrdiff_t(i * kDim),
                                          rows.begin() + std::ptrdiff_t((i + 1) * kDim));
        embeddings[i].chunkIndex = std::int64_t(i / 3);
        embeddings[i].speakerIndex = std::int64_t(i % 3);
        flat32.insert(flat32.end(), embeddings[i].embedding256.begin(), embeddings[i].embedding256.end());
        places.push_back(double(i / 3));
        places.push_back(double(i % 3));
    }
    // Responsibilities as VBx leaves them: mostly one of ten speakers per row.
    OSC::Vectors gamma(kRows, std::vector<double>(kVoices, 0.01 / double(kVoices - 1)));
    // Only columns 0 to 7 receive the 0.99, and the other nine columns share 0.01, so each row
    // sums to 9 × 0.01 / 9 + 0.99 = 1.
    for (std::size_t i = 0; i < kRows; ++i)
        gamma[i][i % 8] = 0.99;
    // Weights of 0.1 for eight speakers and 1e-9 for columns 8 and 9, which no row favours, so the
    // centroid step sees two speakers with almost no weight.
    std::vector<double> pi(kVoices, 0.1);
    pi[8] = pi[9] = 1e-9;
    // Only the chunk and speaker counts are filled in, matching the 1,800 chunks of three speakers
    // given to the embeddings.
    murmurik::SegmentationOutput segmentation;
    segmentation.numChunks = std::int64_t(kRows / 3);
    segmentation.numSpeakers = 3;
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The widened copy is rebuilt on every iteration, so its cost is timed along with the
        // centroids, the assignment and the map, which takes centroids.size() as the cluster
        // count.
        OSC::Vectors widened;
        widened.reserve(kRows);
        for (const auto& e : embeddings)
            widened.emplace_back(e.embedding256.begin(), e.embedding256.end());
        const auto centroids = OSC::computeCentroids(widened, gamma, pi, {});
        const auto assignments = OSC::assignToCentroids(widened, centroids);
        auto map = OSC::buildSpeakerClusterMap(segmentation, embeddings, assignments, centroids.size());
        benchmark::DoNotOptimize(map);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    parlane::testing::TempDir folder;
    // Peer files follow the loop: gamma is flattened row after row, and shape holds the chunk and
    // speaker counts, 1,800 and 3.
    std::vector<double> gammaFlat;
    for (const auto& row : gamma)
        gammaFlat.insert(gammaFlat.end(), row.begin(), row.end());
    writeRaw(folder / "embeddings.f32", flat32);
    writeRaw(folder / "gamma.f64", gammaFlat);
    writeRaw(folder / "pi.f64", pi);
    writeRaw(folder / "places.f64", places);
    writeRaw(folder / "shape.f64", std::vector<double>{double(kRows / 3), 3.0});
    report("clustering_step_5400_vs_numpy", best, runPeer("vbx_numpy.py", {"step", folder.path().string()}),
           "vbx_numpy.py");
}
BENCHMARK(BM_ClusteringStepHour)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
