// Offline clustering on one hour of audio at the default settings (1,800 windows × up to 3 speakers
// = 5,400 embeddings of 256 values), on 8 noisy voices and on uniform random directions:
// - the centroid-linkage dendrogram against SciPy's linkage(X, 'centroid') on the same rows,
//   measured in the same run when Debian's python3-scipy is installed (bench/clustering_scipy.py);
//   goal: no slower (ratio ≤ 1), at a fraction of SciPy's memory;
// - the agglomerative clustering around it (unit rows, dendrogram, cut), timed for reference.
#include "speech/diarization/clustering/AHCClustering.h"
#include "speech/diarization/clustering/CentroidLinkage.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRows = 5400;
constexpr std::size_t kDim = 256;

double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

// Starts a fresh peak: the kernel resets the high-water mark to the current resident size.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<double> unitRows(bool voices)
{
    std::mt19937_64 random(voices ? 8 : 1);
    std::normal_distribution<double> normal;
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

struct Peer {
    double seconds = 0;
    double peakMB = 0;
};

// SciPy on the same rows, when Debian's python3 has it.
std::optional<Peer> scipyPeer(const std::vector<double>& rows)
{
    parlane::testing::TempDir folder;
    const auto file = folder / "rows.f64";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(rows.data()),
                                                std::streamsize(rows.size() * sizeof(double)));
    const std::string command = "/usr/bin/python3 '" PARLANE_BENCH_DIR "/clustering_scipy.py' '" + file.string() +
                                "' " + std::to_string(kRows) + " " + std::to_string(kDim) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    Peer peer;
    const int read = std::fscanf(pipe, "seconds=%lf peak_mb=%lf", &peer.seconds, &peer.peakMB);
    pclose(pipe);
    return read == 2 ? std::optional(peer) : std::nullopt;
}

void BM_CentroidLinkageHour(benchmark::State& state)
{
    const bool voices = state.range(0) == 1;
    const auto rows = unitRows(voices);
    std::vector<double> output(4 * (kRows - 1));
    double best = 1e300, peak = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const double before = statusMegabytes("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        const auto status = murmurik::fastcluster_compute_centroid_linkage(rows.data(), kRows, kDim, output.data(),
                                                                           output.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (status != 0)
            state.SkipWithError("linkage failed");
        best = std::min(best, seconds);
        peak = std::max(peak, statusMegabytes("VmHWM:") - before);
    }
    state.counters["peak_MB"] = peak;
    const char* name = voices ? "linkage_5400x256_voices_vs_scipy" : "linkage_5400x256_uniform_vs_scipy";
    if (const auto peer = scipyPeer(rows)) {
        const double ratio = best / peer->seconds;
        std::printf("ratio %s = %.3f (goal <= 1; %.2f s vs %.2f s; peak %.0f MB vs %.0f MB) %s\n", name, ratio, best,
                    peer->seconds, peak, peer->peakMB, ratio <= 1 ? "MET" : "MISSED");
    } else {
        std::printf("ratio %s: SciPy not installed (python3-scipy); %.2f s, peak %.0f MB; run "
                    "bench/clustering_scipy.py by hand\n",
                    name, best, peak);
    }
}
BENCHMARK(BM_CentroidLinkageHour)->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AgglomerativeClusteringHour(benchmark::State& state)
{
    const auto flat = unitRows(state.range(0) == 1);
    std::vector<std::vector<double>> embeddings;
    for (std::size_t i = 0; i < kRows; ++i)
        embeddings.emplace_back(flat.begin() + std::ptrdiff_t(i * kDim), flat.begin() + std::ptrdiff_t((i + 1) * kDim));
    const murmurik::AHCClustering ahc;
    double peak = 0;
    std::size_t clusters = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const double before = statusMegabytes("VmRSS:");
        const auto labels = ahc.cluster(embeddings, 0.6);
        clusters = std::size_t(*std::max_element(labels.begin(), labels.end())) + 1;
        peak = std::max(peak, statusMegabytes("VmHWM:") - before);
    }
    state.counters["peak_MB"] = peak;
    state.counters["clusters"] = double(clusters);
}
BENCHMARK(BM_AgglomerativeClusteringHour)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
