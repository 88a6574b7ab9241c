/*
 * Serves fixed byte bodies from a loopback HTTP server and runs a ModelDownloadService against
 * them. It also gives helpers that drain the service's event stream and pick events out of it. A
 * test sets the flags, version, holdAt or gate to shape how later requests are answered. It then
 * calls download with a ManifestModel from model and inspects the events and the installed or
 * staged paths. Handlers run on the server's threads, so the flags they read are atomics.
 */
#pragma once
// A download service over a loopback server whose routes serve one model file in the ways a server may: whole,
// by ranges, cut off, held at a gate, with no length, or not at all.

#include "catalog/DownloadEvent.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "platform/crypto/Sha256.h"

#include "support/BodyGate.h"
#include "support/LoopbackServer.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane::testing {

// The task ends only once the stream yields nothing, so it returns every event the download
// produced.
inline QCoro::Task<std::vector<DownloadEvent>> collect(platform::AsyncStream<DownloadEvent> stream)
{
    std::vector<DownloadEvent> events;
    while (auto event = co_await stream.next()) {
        events.push_back(std::move(*event));
    }
    co_return events;
}

// A failure counts only as the last event; anything after it gives nullopt.
inline std::optional<std::string> failureText(const std::vector<DownloadEvent>& events)
{
    if (events.empty() || !std::holds_alternative<DownloadFailed>(events.back())) {
        return std::nullopt;
    }
    return std::get<DownloadFailed>(events.back()).message;
}

inline std::vector<DownloadProgress> progressOf(const std::vector<DownloadEvent>& events)
{
    std::vector<DownloadProgress> list;
    for (const auto& event : events) {
        if (const auto* progress = std::get_if<DownloadProgress>(&event)) {
            list.push_back(*progress);
        }
    }
    return list;
}

class DownloadServiceFixture : public ::testing::Test {
protected:
    DownloadServiceFixture()
    {
        body.resize(300'000);
        for (std::size_t i = 0; i < body.size(); ++i) {
            // A fixed pattern, so the hash taken in model always matches what the routes serve
            // from body.
            body[i] = static_cast<char>((i * 7) % 251);
        }
        auto& http = server.server();
        // Honours Range while the ETag holds; answers the whole file otherwise.
        http.Get("/model.gguf", [this](const httplib::Request& request, httplib::Response& response) {
            // The ETag follows version. Raising version between attempts makes a resuming
            // request's If-Range stale.
            const std::string tag = "\"v" + std::to_string(version.load()) + "\"";
            response.set_header("ETag", tag);
            // Clearing the parsed ranges makes the server send the whole body, as a server does
            // when If-Range no longer matches.
            if (ignoreRanges || (request.has_header("If-Range") && request.get_header_value("If-Range") != tag)) {
                const_cast<httplib::Request&>(request).ranges.clear();
            }
            if (refuseRanges && request.has_header("Range")) {
                response.status = 416;
                return;
            }
            // exchange clears the flag, so only one request is cut. The full length is declared,
            // droppedAt bytes are written, and returning false ends the connection short.
            if (dropNext.exchange(false)) {
                response.set_content_provider(body.size(), "application/octet-stream",
                                              [this](size_t, size_t, httplib::DataSink& sink) {
                                                  sink.write(body.data(), droppedAt);
                                                  return false;
                                              });
                return;
            }
            response.set_content(body, "application/octet-stream");
        });
        http.Get("/held.gguf", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              // The first call sends droppedAt bytes at once. The
                                              // next, at offset droppedAt, waits on the gate and
                                              // sends the rest, or writes nothing if the wait
                                              // returns false.
                                              if (offset == 0) {
                                                  return sink.write(body.data(), droppedAt);
                                              }
                                              return gate.waitForRelease() &&
                                                  sink.write(body.data() + offset, body.size() - offset);
                                          });
        });
        // 3 MB, answering ranges itself: the bytes up to `holdAt` go out at once, the rest when the gate opens;
        // a cut gate drops the connection there.
        big.resize(3'000'000);
        for (std::size_t i = 0; i < big.size(); ++i) {
            big[i] = static_cast<char>((i * 13) % 253);
        }
        http.Get("/big.gguf", [this](const httplib::Request& request, httplib::Response& response) {
            // The first range's start is read, then the ranges are cleared so the server does not
            // slice a body this handler already offsets. The 206 status and Content-Range are set
            // by hand.
            auto& ranges = const_cast<httplib::Request&>(request).ranges;
            std::size_t from = 0;
            if (!ranges.empty()) {
                from = static_cast<std::size_t>(ranges.front().first);
                ranges.clear();
                response.status = 206;
                response.set_header("Content-Range",
                                    "bytes " + std::to_string(from) + "-" + std::to_string(big.size() - 1) + "/" +
                                        std::to_string(big.size()));
            }
            response.set_header("ETag", "\"big\"");
            response.set_content_provider(big.size() - from, "application/octet-stream",
                                          [this, from](size_t offset, size_t, httplib::DataSink& sink) {
                                              // offset counts from the range start, so at is the
                                              // file position. With holdAt at 1,000,000 and a
                                              // request from 0, the first call writes 1,000,000
                                              // bytes and the next call waits on the gate. With
                                              // holdAt left at 0, every call waits.
                                              const std::size_t at = from + offset;
                                              if (at < holdAt) {
                                                  return sink.write(big.data() + at, holdAt - at);
                                              }
                                              return gate.waitForRelease() &&
                                                  sink.write(big.data() + at, big.size() - at);
                                          });
        });
        http.Get("/unsized.gguf", [this](const httplib::Request&, httplib::Response& response) {
            // Chunked, so the response has no Content-Length and the service learns no size.
            response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                sink.write(body.data(), body.size());
                sink.done();
                return true;
            });
        });
        http.Get("/missing.gguf", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("gone", "text/plain");
        });
        server.start();
    }

    ~DownloadServiceFixture() override
    {
        // Runs before any member is destroyed. The gate is set, then the service is dropped, ahead
        // of the server and registry it uses.
        gate.set(false, true);
        service.reset();
    }

    ManifestModel model(const std::string& path = "/model.gguf")
    {
        ManifestModel m;
        m.id = "tiny-q4.gguf";
        m.type = "polish";
        m.sizeBytes = 123'456;
        // The hash is always of body, whatever path the URL names.
        m.sha256 = platform::Sha256::hexString([&] {
            platform::Sha256 hash;
            hash.update(body);
            return hash.finish();
        }());
        m.downloadURL = server.url(path);
        return m;
    }

    std::vector<DownloadEvent> download(const ManifestModel& m)
    {
        // A stream that never ends fails this expectation instead of hanging the test.
        Started downloaded(collect(service->download(m)));
        EXPECT_TRUE(waitUntil([&] { return downloaded.ended(); }, "the download's stream to end"));
        return downloaded.get();
    }

    std::filesystem::path installed() const { return dir / "Library/Parlane/Models/tiny-q4.gguf"; }
    std::filesystem::path staged() const { return dir / "Library/Parlane/Models/.staging/tiny-q4.gguf"; }

    // Order matters. registry is built from dir and systemEngines above it, and service from
    // registry and steadyClock. server, whose handlers read body, big and gate, is destroyed
    // before those three.
    TempDir dir;
    SystemEngines systemEngines;
    ModelRegistry registry{{dir / "Library", dir / "Library/Application Support", dir / "resources"}, systemEngines};
    std::string body;
    // The file's version, named by its ETag.
    std::atomic<int> version{1};
    std::atomic<bool> dropNext{false};
    std::atomic<bool> ignoreRanges{false};
    std::atomic<bool> refuseRanges{false};
    std::size_t droppedAt = 120'000;
    std::string big;
    std::atomic<std::size_t> holdAt{0};
    BodyGate gate;
    LoopbackServer server;
    // Transfers that no test times run on the steady clock.
    platform::SystemClock steadyClock;
    std::unique_ptr<ModelDownloadService> service = std::make_unique<ModelDownloadService>(registry, steadyClock);
};

} // namespace parlane::testing
