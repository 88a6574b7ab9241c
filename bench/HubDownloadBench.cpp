// Fetching a 500 MB repository file from the loopback test hub through the speech package's hub client,
// against curl fetching the same file from the same hub. Both report throughput and the client's own peak memory:
// the download's high-water mark above where it started for ours, the curl process's own (wait4) for curl.
#include "speech/recognizer/DownloadUtils.h"

#include "support/BenchReport.h"
#include "support/TempDir.h"
#include "support/speech/TestHub.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

namespace {

constexpr std::uint64_t fileBytes = 500ull * 1000 * 1000;
const char* largeFile = "Encoder.mlmodelc/weights/weight.bin";

// The hub's repository, made once per machine and reused (writing 500 MB is not what is measured).
std::filesystem::path hubRoot()
{
    auto root = std::filesystem::temp_directory_path() / "parlane-bench-hub";
    auto repo = root / "Orvandel/parakeet-tdt-0.6b-v3-coreml";
    auto large = repo / largeFile;
    std::error_code error;
    if (std::filesystem::file_size(large, error) != fileBytes) {
        for (const char* model : {"Preprocessor", "Encoder", "Decoder", "JointDecision"}) {
            std::filesystem::create_directories(repo / (std::string(model) + ".mlmodelc"));
            std::ofstream(repo / (std::string(model) + ".mlmodelc/coremldata.bin")) << "parlane";
        }
        std::filesystem::create_directories(large.parent_path());
        std::vector<char> piece(1 << 20);
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<char>(i * 31 + 7);
        std::ofstream out(large, std::ios::binary);
        for (std::uint64_t written = 0; written < fileBytes; written += piece.size())
            out.write(piece.data(),
                      static_cast<std::streamsize>(std::min<std::uint64_t>(piece.size(), fileBytes - written)));
    }
    return root;
}

void BM_HubRepoDownload500MB(benchmark::State& state)
{
    parlane::testing::TestHub hub;
    hub.setRoot(hubRoot());
    parlane::testing::ScopedEnv registry("REGISTRY_URL", hub.baseURL().c_str());
    parlane::testing::TempDir local;
    long peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(local / "parakeet-tdt-0.6b-v3-coreml");
        parlane::bench::resetPeakResident();
        const long before = parlane::bench::statusKiB("VmRSS:");
        state.ResumeTiming();
        murmurik::DownloadUtils::downloadRepo(murmurik::Repo::parakeet, local.path());
        peakKiB = std::max(peakKiB, parlane::bench::peakResidentKiB() - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    state.counters["peak_MB"] = double(peakKiB) / 1024.0;
}

void BM_CurlDownload500MB(benchmark::State& state)
{
    parlane::testing::TestHub hub;
    hub.setRoot(hubRoot());
    parlane::testing::TempDir local;
    std::string url = hub.baseURL() + "/Orvandel/parakeet-tdt-0.6b-v3-coreml/resolve/main/" + largeFile;
    std::string output = (local / "weight.bin").string();
    long peakKiB = 0;
    for (auto _ : state) {
        const auto run = parlane::bench::runProcess({"curl", "-s", "-o", output, url});
        if (!run) {
            state.SkipWithError("curl cannot be started");
            return;
        }
        if (run->exitStatus != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        peakKiB = std::max(peakKiB, run->peakKiB);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    state.counters["peak_MB"] = double(peakKiB) / 1024.0;
}

} // namespace

BENCHMARK(BM_HubRepoDownload500MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlDownload500MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
