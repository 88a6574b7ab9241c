// A 500 MB model download through the download service: transfer to the partial file, SHA-256 check,
// install. Memory must stay flat: the file is streamed to disk and hashed in pieces, never held.
//
// By default the file comes from a loopback server inside this process. To compare with another client on
// the same server, serve the file from a separate process and name it:
//   PARLANE_BENCH_DOWNLOAD_URL=http://127.0.0.1:PORT/file PARLANE_BENCH_DOWNLOAD_SHA256=<hex>
//   parlane_bench --benchmark_filter=ModelDownload
#include <benchmark/benchmark.h>

#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "platform/crypto/Sha256.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>

using namespace parlane;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileBytes = 500'000'000;
constexpr std::size_t pieceBytes = 1 << 20;

struct Source {
    std::string url;
    std::string sha256;
};

// A 500 MB file on disk, served in 1 MiB pieces read from it.
class LocalSource {
public:
    LocalSource()
    {
        const fs::path file = dir_ / "model.gguf";
        {
            std::ofstream out(file, std::ios::binary);
            std::string piece(pieceBytes, '\0');
            platform::Sha256 hash;
            for (std::size_t at = 0; at < fileBytes; at += piece.size()) {
                for (std::size_t i = 0; i < piece.size(); i += 64) {
                    piece[i] = static_cast<char>((at / piece.size() + i) % 251);
                }
                const std::size_t count = std::min(piece.size(), fileBytes - at);
                out.write(piece.data(), static_cast<std::streamsize>(count));
                hash.update(std::string_view(piece.data(), count));
            }
            sha256_ = platform::Sha256::hexString(hash.finish());
        }
        server_.server().Get("/model.gguf", [file](const httplib::Request&, httplib::Response& response) {
            auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
            response.set_content_provider(fileBytes, "application/octet-stream",
                                          [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                              std::string piece(std::min(length, pieceBytes), '\0');
                                              in->seekg(static_cast<std::streamoff>(offset));
                                              in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                                              return sink.write(piece.data(), piece.size());
                                          });
        });
        server_.start();
    }

    Source source() const { return {server_.url("/model.gguf"), sha256_}; }

private:
    testing::TempDir dir_;
    std::string sha256_;
    testing::LoopbackServer server_;
};

Source benchSource()
{
    const char* url = std::getenv("PARLANE_BENCH_DOWNLOAD_URL");
    const char* sha256 = std::getenv("PARLANE_BENCH_DOWNLOAD_SHA256");
    if (url && sha256) {
        return {url, sha256};
    }
    static LocalSource local;
    return local.source();
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

static void BM_ModelDownload500MB(benchmark::State& state)
{
    const Source source = benchSource();
    ManifestModel model;
    model.id = "bench-model.gguf";
    model.sizeBytes = fileBytes;
    model.downloadURL = source.url;
    model.sha256 = source.sha256;

    std::int64_t bytes = 0;
    for (auto _ : state) {
        testing::TempDir library;
        ModelRegistry registry({library / "Library", library / "Application Support", library / "resources"});
        ModelDownloadService service(registry);

        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::optional<DownloadEvent> last;
        service.startTask(model, {[&](DownloadEvent event) {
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
        if (!last || !std::holds_alternative<DownloadFinished>(*last)) {
            state.SkipWithError("the download did not install");
            break;
        }
        bytes += static_cast<std::int64_t>(fs::file_size(std::get<DownloadFinished>(*last).location));
    }
    state.SetBytesProcessed(bytes);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_ModelDownload500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
