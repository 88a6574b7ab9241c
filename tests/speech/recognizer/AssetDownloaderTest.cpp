/*
 * Tests AssetDownloader against a loopback HTTP server that serves one body at /voice.bin. fetch
 * writes to a descriptor's destination through one of two transfer modes, logging a start line and
 * a cached line; fetchData returns the body instead. The tests cover replacing an existing file,
 * error statuses, a non-HTTP address, a failing file handler and the skip-if-exists cache hit.
 */
#include "speech/recognizer/AssetDownloader.h"

#include "speech/common/AppLogCapture.h"

#include "support/ErrorText.h"
#include "support/FileFixture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murmurik {
namespace {

using parlane::testing::readFile;
class AssetDownloaderTest : public ::testing::Test {
protected:
    // The route is registered and the server started here, so every test can reach /voice.bin.
    AssetDownloaderTest()
    {
        server.server().Get("/voice.bin", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("new voice", "application/octet-stream");
        });
        server.start();
    }

    // Builds a descriptor named voice whose destination is assets/voice.bin in the temporary
    // folder; by default it downloads even when that file exists.
    AssetDownloader::Descriptor descriptor(const std::string& path, AssetDownloader::TransferMode mode,
                                           bool skipIfExists = false) const
    {
        return {"voice", server.url(path), folder / "assets" / "voice.bin", skipIfExists, std::move(mode)};
    }

    parlane::testing::LoopbackServer server;
    parlane::testing::TempDir folder;
    parlane::platform::HttpSession session;
    AppLogger logger{"AssetDownloader"};
    AppLogCapture logs;
};

TEST_F(AssetDownloaderTest, BothModesReplaceTheDestinationAndLog)
{
    for (auto mode : {AssetDownloader::file(), AssetDownloader::data()}) {
        auto target = descriptor("/voice.bin", mode);
        std::filesystem::create_directories(target.destinationURL.parent_path());
        std::ofstream(target.destinationURL) << "old voice";
        logs.clear();
        EXPECT_EQ(AssetDownloader::fetch(target, session, logger), target.destinationURL);
        EXPECT_EQ(readFile(target.destinationURL), "new voice");
        // Exactly one entry is left in the folder, so no temporary file remains beside the
        // destination.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "assets"), {}), 1);
        auto records = logs.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, "Downloading voice…");
        EXPECT_EQ(records[1].message, "Cached voice at " + target.destinationURL.string());
    }
    EXPECT_EQ(AssetDownloader::fetchData(server.url("/voice.bin"), "voice", session, logger), "new voice");
}

TEST_F(AssetDownloaderTest, RefusalsAndCacheHits)
{
    EXPECT_EQ(parlane::testing::errorText(
                  [&] { AssetDownloader::fetch(descriptor("/missing", AssetDownloader::file()), session, logger); }),
              "Unexpected response (status 404) while downloading voice");
    EXPECT_EQ(parlane::testing::errorText(
                  [&] { AssetDownloader::fetchData(server.url("/missing"), "voice", session, logger); }),
              "Unexpected response (status 404) while downloading voice");

    auto local = descriptor("/voice.bin", AssetDownloader::data());
    // A file address is refused before any request: the error carries status -1, and the server
    // has seen only the two 404 requests above.
    local.remoteURL = "file:///etc/passwd";
    try {
        AssetDownloader::fetch(local, session, logger);
        ADD_FAILURE() << "a file address was fetched";
    } catch (const AssetDownloader::Error& error) {
        EXPECT_EQ(error.statusCode(), -1);
    }
    EXPECT_EQ(server.requests().size(), 2u);

    // A handler's own error comes out, and nothing is reported as cached.
    bool called = false;
    // A file-mode handler that throws: its own exception comes out of fetch unchanged.
    auto failing = descriptor("/voice.bin", AssetDownloader::FileMode{[&](const auto&, const auto&) {
                                  called = true;
                                  throw std::runtime_error("move refused");
                              }});
    logs.clear();
    EXPECT_EQ(parlane::testing::errorText([&] { AssetDownloader::fetch(failing, session, logger); }), "move refused");
    EXPECT_TRUE(called);
    EXPECT_TRUE(logs.withPrefix("Cached").empty());
    // The assets folder exists here (is_empty throws on a missing path) and holds nothing.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "assets")) << "the temporary file is gone";

    std::ofstream(local.destinationURL) << "cached";
    // With skipIfExists set and a file at the destination, fetch returns that file untouched, with
    // no request and no log line.
    auto cached = descriptor("/voice.bin", AssetDownloader::file(), true);
    server.clearRequests();
    logs.clear();
    EXPECT_EQ(AssetDownloader::fetch(cached, session, logger), cached.destinationURL);
    EXPECT_EQ(readFile(cached.destinationURL), "cached");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(logs.records().empty());
}

} // namespace
} // namespace murmurik
