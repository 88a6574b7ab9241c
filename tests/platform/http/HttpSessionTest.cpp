/*
 * Tests HttpSession against a loopback server whose routes SetUp registers, covering whole and
 * empty bodies, error statuses, If-Range resumes, downloads to a temporary file with progress,
 * redirect rules, explicit proxies, cancellation by stop token, and the mapping of curl and
 * connection failures to UrlErrorCode. UrlPolicy::refusal and urlErrorFromCurl are also checked
 * directly against tables. The fixture's gate holds back the second half of /gated, so a test can
 * catch a transfer midway or make the server drop it.
 */
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"

#include "support/BodyGate.h"
#include "support/FileFixture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/WaitLimit.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace parlane::platform {
namespace {

using testing::LoopbackServer;

// Returns the HttpError code the transfer throws, or unknown if it returns normally, so a test
// expecting a code fails then; other exception types propagate.
UrlErrorCode failureOf(const std::function<void()>& transfer)
{
    try {
        transfer();
    } catch (const HttpError& error) {
        return error.code();
    }
    return UrlErrorCode::unknown;
}

class HttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The repeating a–z pattern makes any wrong offset show up as a content mismatch; byte
        // 100000 is 'a' + 100000 % 26 = 'a' + 4 = 'e'.
        body_ = std::string(300'000, '\0');
        for (std::size_t i = 0; i < body_.size(); ++i)
            body_[i] = static_cast<char>('a' + i % 26);
        auto& http = server_.server();
        http.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
            // Honours If-Range against our ETag; a stale validator gets the whole file (200).
            response.set_header("ETag", "\"v1\"");
            // Clearing the parsed ranges before the handler returns makes httplib serve the full
            // body as 200 instead of a 206 slice.
            if (request.has_header("If-Range") && request.get_header_value("If-Range") != "\"v1\"")
                const_cast<httplib::Request&>(request).ranges.clear(); // stale validator: the whole file

            response.set_content(body_, "application/octet-stream");
        });
        http.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("gone", "text/plain");
        });
        // The provider writes the first half (150000 bytes) when called at offset 0. The next call
        // comes at offset 150000 and waits on the gate; returning false there aborts the response
        // mid-body.
        http.Get("/gated", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(body_.size(), "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              size_t half = body_.size() / 2;
                                              if (offset < half)
                                                  return sink.write(body_.data(), half);
                                              if (!gate_.waitForRelease())
                                                  return false;
                                              return sink.write(body_.data() + offset, body_.size() - offset);
                                          });
        });
        // Redirects to itself forever, so only the client's redirect limit ends it.
        http.Get("/loop", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server_.url("/loop"));
        });
        // Started only after every route is registered; tests may still add routes later, as the
        // redirect test does.
        server_.start();
    }

    // Makes waitForRelease return false, as in the connection-loss test, so a provider still
    // waiting ends before the server is torn down.
    void TearDown() override { gate_.set(false, true); }

    // Members are destroyed in reverse order: session_ goes first, then server_, so the handlers
    // capturing this never outlive body_ or gate_.
    std::string body_;
    testing::BodyGate gate_;
    LoopbackServer server_;
    HttpSession session_;
};

TEST_F(HttpSessionTest, DataReturnsBodyAndHeadAndLeavesNoTask)
{
    auto result = session_.data(HttpRequest(server_.url("/file")));
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.url, server_.url("/file"));
    // The header was set as "ETag", so lookup must ignore case.
    EXPECT_EQ(result.response.header("etag"), "\"v1\"");
    EXPECT_EQ(result.response.contentLength(), body_.size());
    EXPECT_TRUE(result.body == body_);
    // A finished data call leaves no entry in the session's task list.
    EXPECT_TRUE(session_.tasks().empty());

    auto empty = session_.data(HttpRequest(server_.url("/empty")));
    EXPECT_EQ(empty.response.status, 204);
    EXPECT_TRUE(empty.body.empty());

    // A refusal is a response, not an error.
    auto missing = session_.data(HttpRequest(server_.url("/missing")));
    EXPECT_EQ(missing.response.status, 404);
    EXPECT_FALSE(missing.response.isSuccess());
    EXPECT_EQ(missing.body, "gone");
}

TEST_F(HttpSessionTest, DownloadStreamsToATemporaryFileWithProgress)
{
    testing::TempDir folder;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> expected;
    int calls = 0;
    auto download = session_.download(HttpRequest(server_.url("/file")), folder.path(),
                                      [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                                          // Each progress report must carry a strictly larger byte
                                          // count, with total taken from Content-Length.
                                          EXPECT_GT(received, last);
                                          last = received;
                                          expected = total;
                                          ++calls;
                                      });
    EXPECT_EQ(download.response.status, 200);
    EXPECT_EQ(last, body_.size());
    EXPECT_EQ(expected, body_.size());
    EXPECT_GT(calls, 0);
    EXPECT_EQ(download.file.path().parent_path(), folder.path());
    EXPECT_TRUE(testing::readFile(download.file.path()) == body_);

    // moveTo replaces an existing file, and the single folder entry afterwards shows the temporary
    // file did not stay behind.
    auto destination = folder / "model.bin";
    std::ofstream(destination) << "old";
    download.file.moveTo(destination);
    EXPECT_TRUE(testing::readFile(destination) == body_);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // Dropped without a move: the temporary file goes away.
    {
        // The result dies at the end of this scope unmoved; its temporary file must be removed,
        // leaving only model.bin.
        auto again = session_.download(HttpRequest(server_.url("/file")), folder.path());
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(HttpSessionTest, RangeResumesOnlyWhileTheValidatorHolds)
{
    HttpRequest request(server_.url("/file"));
    request.rangeStart = 100'000;
    request.ifRange = "\"v1\"";
    auto tail = session_.data(request);
    EXPECT_EQ(tail.response.status, 206);
    // The range runs from 100000 to size - 1 = 299999, out of 300000 total bytes.
    EXPECT_EQ(tail.response.header("Content-Range"), "bytes 100000-299999/300000");
    EXPECT_TRUE(tail.body == body_.substr(100'000));

    // A validator that no longer matches the server's ETag must yield the whole file with 200, not
    // a slice of changed content.
    request.ifRange = "\"v0\"";
    auto changed = session_.data(request);
    EXPECT_EQ(changed.response.status, 200);
    EXPECT_TRUE(changed.body == body_);
}

TEST(UrlPolicy, OnlyHttpsOrLoopbackHttp)
{
    // A refusal of nullopt means the address is allowed.
    struct Case {
        const char* url;
        std::optional<UrlErrorCode> refusal;
    } cases[] = {
        {"https://models.example.org/a.gguf", std::nullopt},
        {"http://127.0.0.1:8080/a", std::nullopt},
        {"http://127.0.0.2/a", std::nullopt},
        {"http://localhost:1/a", std::nullopt},
        {"http://[::1]:80/a", std::nullopt},
        {"http://models.example.org/a", UrlErrorCode::insecureConnectionRefused},
        {"http://127.0.0.1.example.org/a", UrlErrorCode::insecureConnectionRefused},
        {"http://10.0.0.1/a", UrlErrorCode::insecureConnectionRefused},
        {"file:///etc/passwd", UrlErrorCode::unsupportedURL},
        {"ftp://models.example.org/a", UrlErrorCode::unsupportedURL},
        {"not an address", UrlErrorCode::badURL},
        {"", UrlErrorCode::badURL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlPolicy::refusal(c.url), c.refusal) << c.url;
}

TEST_F(HttpSessionTest, RefusedAddressesAreNeverContacted)
{
    // A fresh session shows the policy applies without any earlier transfer.
    HttpSession session;
    EXPECT_EQ(failureOf([&] { session.data(HttpRequest("file:///etc/passwd")); }), UrlErrorCode::unsupportedURL);
    EXPECT_EQ(failureOf([&] { session.data(HttpRequest("http://models.example.org/x")); }),
              UrlErrorCode::insecureConnectionRefused);
}

TEST_F(HttpSessionTest, RedirectsFollowThePolicyAndDropCredentialsOffOrigin)
{
    LoopbackServer other("127.0.0.2");
    other.server().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("elsewhere", "text/plain");
    });
    other.start();
    server_.server().Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(other.url("/file"), 302);
    });
    server_.server().Get("/local", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/file", 307);
    });
    server_.server().Get("/outside", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://models.example.org/file", 302);
    });

    HttpRequest request(server_.url("/moved"));
    request.headers = {{"Authorization", "Bearer secret"}, {"X-Kept", "1"}};
    auto moved = session_.data(request);
    EXPECT_EQ(moved.response.status, 200);
    EXPECT_EQ(moved.response.url, other.url("/file"));
    EXPECT_EQ(moved.body, "elsewhere");
    // Each server logs only its own requests; the origin saw just the /moved request, still
    // carrying the credentials.
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer secret");
    ASSERT_EQ(other.requests().size(), 1u);
    // The Authorization header is dropped on the cross-origin hop, while other headers are kept.
    EXPECT_FALSE(other.requests()[0].has("Authorization"));
    EXPECT_EQ(other.requests()[0].header("X-Kept"), "1");

    request.url = server_.url("/local");
    EXPECT_TRUE(session_.data(request).body == body_);
    // A relative redirect stays on the same origin, so Authorization is sent again.
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer secret");

    // A redirect to plain http on a non-loopback host is refused by the same policy as a first
    // request.
    EXPECT_EQ(failureOf([&] { session_.data(HttpRequest(server_.url("/outside"))); }),
              UrlErrorCode::insecureConnectionRefused);
    EXPECT_EQ(failureOf([&] { session_.data(HttpRequest(server_.url("/loop"))); }), UrlErrorCode::httpTooManyRedirects);
}

TEST_F(HttpSessionTest, ConnectionFailuresMapToUrlErrors)
{
    LoopbackServer closed;
    // Starting and then stopping yields a port nothing listens on, so the connection is refused.
    closed.start();
    std::string deadUrl = closed.url("/file");
    closed.stop();
    EXPECT_EQ(failureOf([&] { session_.data(HttpRequest(deadUrl)); }), UrlErrorCode::cannotConnectToHost);

    testing::TempDir folder;
    // With the gate set this way, the provider aborts after the first half, which the client must
    // report as a lost connection.
    gate_.set(false, true);
    EXPECT_EQ(failureOf([&] { session_.download(HttpRequest(server_.url("/gated")), folder.path()); }),
              UrlErrorCode::networkConnectionLost);
    // The partial download's temporary file must not survive the failure.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(HttpError, CurlResultsMapToUrlErrorCases)
{
    struct Case {
        CURLcode curl;
        // For CURLE_COULDNT_CONNECT, the OS errno decides the case: refused maps to
        // cannotConnectToHost, unreachable network to notConnectedToInternet.
        int osErrno;
        UrlErrorCode code;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, UrlErrorCode::cannotFindHost},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, UrlErrorCode::cannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, UrlErrorCode::notConnectedToInternet},
        {CURLE_OPERATION_TIMEDOUT, 0, UrlErrorCode::timedOut},
        {CURLE_PARTIAL_FILE, 0, UrlErrorCode::networkConnectionLost},
        {CURLE_RECV_ERROR, ECONNRESET, UrlErrorCode::networkConnectionLost},
        {CURLE_PEER_FAILED_VERIFICATION, 0, UrlErrorCode::secureConnectionFailed},
        {CURLE_WEIRD_SERVER_REPLY, 0, UrlErrorCode::badServerResponse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlErrorFromCurl(c.curl, c.osErrno), c.code) << c.curl;
    // what() gives a readable message for the code.
    EXPECT_STREQ(HttpError(UrlErrorCode::networkConnectionLost).what(), "The network connection was lost.");
}

TEST_F(HttpSessionTest, StopEndsAHeldTransferAtOnceAndTasksShowIt)
{
    testing::TempDir folder;
    std::stop_source stop;
    // Polls the task list every 5 ms, up to waitLimit, until the one task shows exactly the 150000
    // bytes the server sends before holding.
    std::thread watcher([&] {
        // Wait (bounded) until the first half has arrived, then look at the task list and cancel.
        const auto deadline = std::chrono::steady_clock::now() + parlane::testing::waitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto tasks = session_.tasks();
            if (!tasks.empty() && tasks[0].bytesReceived == body_.size() / 2) {
                EXPECT_TRUE(tasks[0].running);
                EXPECT_EQ(tasks[0].url, server_.url("/gated"));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The stop is requested even if the deadline passed, so the download below never waits on
        // the gate indefinitely.
        stop.request_stop();
    });
    EXPECT_EQ(failureOf(
                  [&] { session_.download(HttpRequest(server_.url("/gated")), folder.path(), {}, stop.get_token()); }),
              UrlErrorCode::cancelled);
    watcher.join();
    // Ended by the stop while the server still held the rest back, which it does until the gate's bound, however
    // slowly a busy machine ran the transfer.
    EXPECT_FALSE(gate_.isReleased());
    // A cancelled transfer leaves neither a task nor a temporary file.
    EXPECT_TRUE(session_.tasks().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(HttpSessionTest, HandlerErrorsStopTheTransferUnchanged)
{
    HttpTransferHandlers handlers;
    // A handler's own exception must reach the caller as it was thrown, not wrapped in an
    // HttpError.
    handlers.onResponse = [](const HttpResponse& response) {
        if (!response.isSuccess())
            throw std::runtime_error("refused " + std::to_string(response.status));
    };
    try {
        session_.send(HttpRequest(server_.url("/missing")), handlers);
        FAIL() << "expected the handler's error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "refused 404");
    }
}

TEST_F(HttpSessionTest, ProxyIsExplicitAndTheEnvironmentIsIgnored)
{
    LoopbackServer proxy;
    // The pattern matches every path, so any request reaching the proxy gets this body.
    proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("via proxy", "text/plain");
    });
    proxy.start();

    HttpData direct;
    {
        testing::ScopedEnv httpProxy("http_proxy", proxy.url().c_str());
        testing::ScopedEnv allProxy("ALL_PROXY", proxy.url().c_str());
        // The assignment happens inside the scope, so the proxy variables are restored as soon as
        // it ends.
        direct = session_.data(HttpRequest(server_.url("/empty")));
    }
    EXPECT_EQ(direct.response.status, 204);
    EXPECT_TRUE(proxy.requests().empty());

    // Only an http proxy is set; the target URL is http, so that proxy is used.
    HttpSession proxied(HttpProxySettings{.https = std::nullopt, .http = HttpProxy{"127.0.0.1", proxy.port()}});
    auto viaProxy = proxied.data(HttpRequest(server_.url("/file")));
    EXPECT_EQ(viaProxy.body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A forward proxy receives the full URL as the request target, not just the path.
    EXPECT_EQ(proxy.requests()[0].target, server_.url("/file"));
}

} // namespace
} // namespace parlane::platform
