// A 500 MB model download through the download service (transfer to the partial file with its SHA-256 taken as
// the bytes are written, durable install), measured in one run against `curl -o` of the same file from the same
// loopback server, and against the disk's durable write speed (the same bytes written with the service's overlap of
// writeback, then fsynced). The server is
// a process of its own (Debian's python3 serving the folder), so neither client shares a process with it.
// Goal: the service's throughput at least 0.9 × the lesser of the two, as the median of rounds that run all three.
#include <benchmark/benchmark.h>

#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/PartialFile.h"
#include "platform/crypto/Sha256.h"
#include "support/BenchReport.h"
#include "support/TempDir.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

using namespace parlane;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t modelFileBytes = 500'000'000;
constexpr std::size_t pieceBytes = 1 << 20;

// One piece of the file's bytes at `at`.
void fillPiece(std::string& piece, std::size_t at)
{
    for (std::size_t i = 0; i < piece.size(); i += 64) {
        piece[i] = static_cast<char>((at / piece.size() + i) % 251);
    }
}

// The 500 MB file, served over HTTP by a python3 process of its own.
class ServedFile {
public:
    ServedFile()
    {
        const fs::path file = dir_ / "model.gguf";
        std::ofstream out(file, std::ios::binary);
        std::string piece(pieceBytes, '\0');
        platform::Sha256 hash;
        for (std::size_t at = 0; at < modelFileBytes; at += piece.size()) {
            fillPiece(piece, at);
            const std::size_t count = std::min(piece.size(), modelFileBytes - at);
            out.write(piece.data(), static_cast<std::streamsize>(count));
            hash.update(std::string_view(piece.data(), count));
        }
        out.close();
        sha256_ = platform::Sha256::hexString(hash.finish());

        int port[2];
        if (::pipe(port) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, port[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, port[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string script =
            "import functools, http.server, sys\n"
            "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
            "handler.log_message = lambda *a: None\n"
            "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
            "print(server.server_address[1], flush=True)\n"
            "server.serve_forever()\n";
        const std::string folder = dir_.path().string();
        std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                                const_cast<char*>(script.c_str()), const_cast<char*>(folder.c_str()), nullptr};
        const int spawned = posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(port[1]);
        if (spawned != 0) {
            server_ = -1;
            ::close(port[0]);
            return;
        }
        // The whole line before the pipe closes: python writes the number and its newline apart, and a newline
        // into a closed pipe ends the server.
        std::string text;
        char chunk[32];
        for (ssize_t got; text.find('\n') == std::string::npos && text.size() < 64;) {
            got = ::read(port[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(port[0]);
        if (const auto end = text.find('\n'); end != std::string::npos && end > 0) {
            url_ = "http://127.0.0.1:" + text.substr(0, end) + "/model.gguf";
        }
    }
    ~ServedFile()
    {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

    const std::string& url() const { return url_; }
    const std::string& sha256() const { return sha256_; }

private:
    parlane::testing::TempDir dir_;
    std::string sha256_;
    std::string url_;
    pid_t server_ = -1;
};

// Seconds the service takes to download, check and install the file; none when it did not install it.
std::optional<double> serviceSeconds(const ManifestModel& model, const fs::path& folder)
{
    SystemEngines systemEngines;
    ModelRegistry registry({folder / "Library", folder / "Application Support", folder / "resources"}, systemEngines);
    platform::SystemClock clock;
    ModelDownloadService service(registry, clock);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::optional<DownloadEvent> last;
    const double seconds = bench::secondsOf([&] {
        service.startTask(model,
                          {[&](DownloadEvent event) {
                               const std::lock_guard lock(mutex);
                               last = std::move(event);
                           },
                           [&] {
                               const std::lock_guard lock(mutex);
                               done = true;
                               ended.notify_all();
                           }});
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return done; });
    });
    if (!last || !std::holds_alternative<DownloadFinished>(*last) ||
        fs::file_size(std::get<DownloadFinished>(*last).location) != modelFileBytes) {
        return std::nullopt;
    }
    return seconds;
}

// Seconds to write the same bytes to a new file in `folder` and fsync it, starting writeback as the service does, so
// that the peer stands for what the disk can do, not for one slow sync at the end.
double durableWriteSeconds(const fs::path& folder)
{
    std::string piece(pieceBytes, '\0');
    const fs::path file = folder / "durable.bin";
    const double seconds = bench::secondsOf([&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::int64_t unsynced = 0;
        for (std::size_t at = 0; at < modelFileBytes && fd >= 0; at += piece.size()) {
            fillPiece(piece, at);
            const std::size_t count = std::min(piece.size(), modelFileBytes - at);
            if (::write(fd, piece.data(), count) != static_cast<ssize_t>(count)) {
                break;
            }
            unsynced += static_cast<std::int64_t>(count);
            if (unsynced >= PartialFile::writebackStepBytes) {
                ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                unsynced = 0;
            }
        }
        ::fsync(fd);
        ::close(fd);
    });
    fs::remove(file);
    return seconds;
}

} // namespace

static void BM_ModelDownload500MB(benchmark::State& state)
{
    // The service hands its stall watch to the main thread's queue, which needs the application object.
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    static ServedFile served;
    if (served.url().empty()) {
        state.SkipWithError("the loopback server (python3) did not start");
        bench::printRatioUnmeasured("download_vs_lesser_of_curl_and_durable_write", ">=", 0.9,
                                    "the loopback server (python3) did not start");
        return;
    }
    ManifestModel model;
    model.id = "bench-model.gguf";
    model.sizeBytes = modelFileBytes;
    model.downloadURL = served.url();
    model.sha256 = served.sha256();

    const char* goal = "download_vs_lesser_of_curl_and_durable_write";
    // Rounds that each run the three once, from a different first one each round: a shared disk's load, which
    // changes slower than a round, hits the three alike; the ratio is the median of the rounds' ratios.
    constexpr int rounds = 3;
    std::vector<double> ours, curl, disk, ratios;
    long oursPeakKiB = 0, curlPeakKiB = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            parlane::testing::TempDir library;
            double roundOurs = 0, roundCurl = 0, roundDisk = 0;
            for (int i = 0; i < 3; ++i) {
                switch ((round + i) % 3) {
                case 0:
                    roundDisk = durableWriteSeconds(library.path());
                    break;
                case 1: {
                    const auto run =
                        bench::runProcess({"curl", "-s", "-f", "-o", (library / "curl.gguf").string(), served.url()});
                    if (!run || run->exitStatus != 0 || fs::file_size(library / "curl.gguf") != modelFileBytes) {
                        state.SkipWithError("curl did not fetch the file");
                        bench::printRatioUnmeasured(goal, ">=", 0.9,
                                                    run ? "curl exited with " + std::to_string(run->exitStatus)
                                                        : "no curl");
                        return;
                    }
                    roundCurl = run->seconds;
                    curlPeakKiB = run->peakKiB;
                    fs::remove(library / "curl.gguf");
                    break;
                }
                default: {
                    bench::resetPeakResident();
                    const long before = bench::statusKiB("VmRSS:");
                    const auto seconds = serviceSeconds(model, library.path());
                    oursPeakKiB = bench::peakResidentKiB() - before;
                    if (!seconds) {
                        state.SkipWithError("the download did not install");
                        bench::printRatioUnmeasured(goal, ">=", 0.9, "the service did not install the file");
                        return;
                    }
                    roundOurs = *seconds;
                    break;
                }
                }
            }
            ours.push_back(roundOurs);
            curl.push_back(roundCurl);
            disk.push_back(roundDisk);
            ratios.push_back(std::max(roundCurl, roundDisk) / roundOurs);
        }
        state.SetIterationTime(bench::median(ours));
    }
    const double mb = double(modelFileBytes) / 1e6;
    const double service = mb / bench::median(ours), client = mb / bench::median(curl), write = mb / bench::median(disk);
    state.counters["service_MBps"] = service;
    state.counters["curl_MBps"] = client;
    state.counters["durable_write_MBps"] = write;
    std::string perRound;
    for (const double ratio : ratios)
        perRound += (perRound.empty() ? "" : ", ") + fmt::format("{:.2f}", ratio);
    bench::printRatio(goal, bench::median(ratios), ">=", 0.9,
                      fmt::format("median of {} rounds ({}); medians: service {:.0f} MB/s, curl -o {:.0f} MB/s, durable "
                                  "write {:.0f} MB/s; peak: service's run {} MB, curl process {} MB; load {}",
                                  rounds, perRound, service, client, write, oursPeakKiB / 1024, curlPeakKiB / 1024,
                                  bench::machineLoad()));
}
BENCHMARK(BM_ModelDownload500MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
