// Fetching a 500 MB repository file from the loopback test hub through the speech package's hub client,
// against curl fetching the same file from the same hub. Both report throughput and the process's peak memory
// (the hub serves from the same process in both, so the difference is the client's own share).
#include "speech/recognizer/DownloadUtils.h"

#include "support/TempDir.h"
#include "support/speech/TestHub.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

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
            out.write(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(piece.size(), fileBytes - written)));
    }
    return root;
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_HubRepoDownload500MB(benchmark::State& state)
{
    parlane::testing::TestHub hub;
    hub.setRoot(hubRoot());
    parlane::testing::ScopedEnv registry("REGISTRY_URL", hub.baseURL().c_str());
    parlane::testing::TempDir local;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(local / "parakeet-tdt-0.6b-v3-coreml");
        state.ResumeTiming();
        murmurik::DownloadUtils::downloadRepo(murmurik::Repo::parakeet, local.path());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    state.counters["peak_MB"] = peakResidentMegabytes();
}

void BM_CurlDownload500MB(benchmark::State& state)
{
    parlane::testing::TestHub hub;
    hub.setRoot(hubRoot());
    parlane::testing::TempDir local;
    std::string url = hub.baseURL() + "/Orvandel/parakeet-tdt-0.6b-v3-coreml/resolve/main/" + largeFile;
    std::string output = (local / "weight.bin").string();
    for (auto _ : state) {
        std::vector<char*> argv{const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                                output.data(), url.data(), nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl cannot be started");
            return;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    state.counters["peak_MB"] = peakResidentMegabytes();
}

} // namespace

BENCHMARK(BM_HubRepoDownload500MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlDownload500MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
