/*
 * Drives DownloadUtils against a fake hub from the HubTest fixture, which serves `put` files,
 * records requests and can fail, spoil, cut or hold single transfers. The tests check which
 * repository files are fetched and skipped, that the access token is sent to the hub only and
 * never logged, how refusals and bad listings map to HuggingFaceDownloadError kinds and texts, and
 * that no partial file is installed. They also pin the retry back-off schedule and its clamp,
 * SteadySleeper's cancellable wait, and how a nested HubSession replaces the shared session while
 * it lives.
 */
#include "speech/recognizer/DownloadUtils.h"

#include "HubTestFixture.h"

#include "speech/common/CancellationError.h"
#include "speech/common/ModelRegistry.h"
#include "support/FileFixture.h"
#include "support/WaitLimit.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace murmurik::testing {
namespace {

using parlane::platform::HttpError;
using parlane::platform::UrlErrorCode;
using parlane::testing::readFile;

// Local folder name the tests expect downloadRepo to create under the target directory for
// Repo::parakeet.
const std::string repoName = "parakeet-tdt-0.6b-v3-coreml";

// Every file below a folder, as paths relative to it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder)
{
    // A missing folder yields an empty list, so tests can compare against an empty vector after a
    // failed or removed download.
    std::vector<std::string> found;
    if (!std::filesystem::exists(folder))
        return found;
    // Only regular files are collected, so leftover empty directories do not count as installed
    // files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    // Sorted so comparisons do not depend on directory iteration order.
    std::ranges::sort(found);
    return found;
}

// Runs the work and hands back the hub error it throws; any other exception propagates. If nothing
// is thrown, it records a non-fatal failure and returns a placeholder so the calling test can go
// on.
HuggingFaceDownloadError hubFailure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const HuggingFaceDownloadError& error) {
        return error;
    }
    ADD_FAILURE() << "no hub error";
    return HuggingFaceDownloadError::invalidResponse();
}

// Records each requested pause instead of waiting and ignores the stop token, so back-off tests
// run instantly and can assert the exact schedule.
class RecordingSleeper : public Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration, std::stop_token) override { slept.push_back(duration); }
    std::vector<std::chrono::nanoseconds> slept;
};

class DownloadUtilsTest : public HubTest {
protected:
    // 20 files inside the four required model folders, 5 root ".json"/".txt" files, and files nobody needs.
    void putParakeet()
    {
        // Four models × five files gives the 20 folder files; each body equals its path so a read
        // shows which file landed where.
        for (const char* model : {"Preprocessor", "Encoder", "Decoder", "JointDecision"}) {
            std::string folder = std::string(model) + ".mlmodelc/";
            for (const char* file :
                 {"coremldata.bin", "model.mil", "weights/weight.bin", "analytics/coremldata.bin", "metadata.json"})
                put(Repo::parakeet, folder + file, folder + file);
        }
        // These five root files bring the expected total to 25; the three files below must be
        // skipped.
        for (const char* file : {"parakeet_vocab.json", "config.json", "a.json", "b.txt", "README.txt"})
            put(Repo::parakeet, file, file);
        put(Repo::parakeet, "README.md", "not needed");
        put(Repo::parakeet, "extra/x.json", "not needed");
        put(Repo::parakeet, "Other.mlmodelc/coremldata.bin", "not needed");
    }

    // Where the downloaded repository is expected to appear on disk.
    std::filesystem::path localRepo() const { return local / repoName; }
};

TEST_F(DownloadUtilsTest, DownloadsTheRequiredFoldersAndRootFilesCountingSkippedOnes)
{
    putParakeet();
    std::filesystem::create_directories(localRepo());
    // An existing local file must be left as it is and not fetched again.
    std::ofstream(localRepo() / "config.json") << "kept";

    DownloadUtils::downloadRepo(Repo::parakeet, local.path());

    auto fetched = filesBelow(localRepo());
    EXPECT_EQ(fetched.size(), 25u);
    EXPECT_EQ(readFile(localRepo() / "Encoder.mlmodelc/weights/weight.bin"), "Encoder.mlmodelc/weights/weight.bin");
    EXPECT_EQ(readFile(localRepo() / "config.json"), "kept");
    EXPECT_FALSE(std::filesystem::exists(localRepo() / "README.md"));
    EXPECT_FALSE(std::filesystem::exists(localRepo() / "extra"));
    EXPECT_FALSE(std::filesystem::exists(localRepo() / "Other.mlmodelc"));

    // 25 files minus the config.json already on disk gives 24 file requests.
    EXPECT_EQ(requestsFor("/resolve/main/").size(), 24u);
    for (const auto& request : hub.hubRequests())
        EXPECT_FALSE(request.has("Authorization")) << "no token set: " << request.target;
    // Folders outside the required models are never even listed.
    for (const auto& listing : requestsFor("/tree/main")) {
        EXPECT_EQ(listing.target.find("extra"), std::string::npos);
        EXPECT_EQ(listing.target.find("Other"), std::string::npos);
    }

    std::vector<std::string> progress;
    for (const auto& text : messages()) {
        if (text.starts_with("Downloaded ") && text.ends_with(" files"))
            progress.push_back(text);
    }
    // Progress is reported at every tenth file and once more at the end.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Downloaded 10/25 files", "Downloaded 20/25 files", "Downloaded 25/25 files"}));
    EXPECT_TRUE(logged("Downloading " + repoName + " from HuggingFace..."));
    EXPECT_TRUE(logged("Found 25 files to download"));
    EXPECT_TRUE(logged("Downloaded all required models for " + repoName));
}

// The redirect sends one file to a mirror, which must receive no Authorization header.
TEST_F(DownloadUtilsTest, TokenGoesOnlyToTheHubAndNeverIntoTheLog)
{
    putParakeet();
    hub.redirectToMirror("Encoder.mlmodelc/model.mil");
    // With both variables set, HF_TOKEN is the one sent.
    parlane::testing::ScopedEnv first("HF_TOKEN", "first-secret");
    parlane::testing::ScopedEnv second("HUGGING_FACE_HUB_TOKEN", "second-secret");

    DownloadUtils::downloadRepo(Repo::parakeet, local.path());

    ASSERT_FALSE(hub.hubRequests().empty());
    for (const auto& request : hub.hubRequests())
        EXPECT_EQ(request.header("Authorization"), "Bearer first-secret") << request.target;
    ASSERT_EQ(hub.mirrorRequests().size(), 1u);
    EXPECT_FALSE(hub.mirrorRequests()[0].has("Authorization"));
    EXPECT_EQ(readFile(localRepo() / "Encoder.mlmodelc/model.mil"), "Encoder.mlmodelc/model.mil");
    // No log message may contain any part of either token value.
    for (const auto& text : messages())
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST_F(DownloadUtilsTest, AccessTokenOrderAndEmptyValues)
{
    // With no token variable set, there is no token and the request carries no headers at all.
    EXPECT_EQ(DownloadUtils::accessToken(), std::nullopt);
    EXPECT_TRUE(DownloadUtils::makeRequest("https://hub.example/x").headers.empty());
    {
        parlane::testing::ScopedEnv third("HUGGINGFACEHUB_API_TOKEN", "third");
        EXPECT_EQ(DownloadUtils::accessToken(), "third");
        // A set but empty HUGGING_FACE_HUB_TOKEN still takes precedence over
        // HUGGINGFACEHUB_API_TOKEN and yields an empty token.
        parlane::testing::ScopedEnv second("HUGGING_FACE_HUB_TOKEN", "");
        EXPECT_EQ(DownloadUtils::accessToken(), "");
        auto request = DownloadUtils::makeRequest("https://hub.example/x");
        ASSERT_EQ(request.headers.size(), 1u);
        // The empty token still produces an Authorization header with an empty bearer value.
        EXPECT_EQ(request.headers[0].second, "Bearer ");
        EXPECT_EQ(request.timeout, std::chrono::seconds(1800));
    }
}

TEST_F(DownloadUtilsTest, RefusedFilesAndListingsEndTheDownload)
{
    putParakeet();
    // A 503 on a file is reported as a rate limit naming that file.
    hub.setFileStatus("Encoder.mlmodelc/model.mil", 503);
    EXPECT_STREQ(hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); }).what(),
                 "Hugging Face rate limit encountered: Rate limited while downloading Encoder.mlmodelc/model.mil");

    hub.clearSwitches();
    // A 404 becomes downloadFailed, and the failed file is not left on disk.
    hub.setFileStatus("Encoder.mlmodelc/model.mil", 404);
    auto failed = hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); });
    EXPECT_EQ(failed.kind(), HuggingFaceDownloadError::Kind::downloadFailed);
    EXPECT_STREQ(failed.what(),
                 "Failed to download Encoder.mlmodelc/model.mil: The operation couldn\u2019t be "
                 "completed. (HTTP error 404.)");
    EXPECT_FALSE(std::filesystem::exists(localRepo() / "Encoder.mlmodelc/model.mil"));

    hub.clearSwitches();
    // A rate-limited folder listing keeps the HTTP status and names the listing step in its
    // message.
    hub.setListingStatus("Decoder.mlmodelc", 429);
    auto limited = hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); });
    EXPECT_EQ(limited.statusCode(), 429);
    EXPECT_EQ(limited.message(), "Rate limited while listing files");

    // A listing that is an object lists nothing, so a required model is missing afterwards.
    std::filesystem::remove_all(localRepo());
    hub.clearSwitches();
    hub.setListingBody("", R"({"error":"nope"})");
    auto missing = hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); });
    EXPECT_EQ(missing.kind(), HuggingFaceDownloadError::Kind::modelNotFound);
}

TEST_F(DownloadUtilsTest, ListingsAnsweredWithAnErrorOrNoJsonFailWithPlainTexts)
{
    putParakeet();
    const std::string repo = remotePath(Repo::parakeet);
    struct Case {
        std::string folder;
        // Any nonzero status is served as an error answer for the listing of `folder`; an empty
        // folder means the root listing.
        int status;         // 0: a 200 whose body is not JSON
        std::string text;
    };
    const Case cases[] = {
        {"", 404, "Failed to download " + repo + ": The operation couldn\u2019t be completed. (HTTP error 404.)"},
        {"", 500, "Failed to download " + repo + ": The operation couldn\u2019t be completed. (HTTP error 500.)"},
        {"Decoder.mlmodelc", 404,
         "Failed to download " + repo + "/Decoder.mlmodelc: The operation couldn\u2019t be completed. (HTTP error 404.)"},
        {"", 0, "Received an invalid response from Hugging Face."},
        {"Encoder.mlmodelc", 0, "Received an invalid response from Hugging Face."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        hub.clearSwitches();
        // Requests are cleared per case so the "nothing fetched" check sees only this attempt.
        hub.clearRequests();
        if (c.status)
            hub.setListingStatus(c.folder, c.status);
        else
            hub.setListingBody(c.folder, "<html><body>Service unavailable</body></html>");
        const auto failed = hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); });
        EXPECT_EQ(failed.kind(), c.status ? HuggingFaceDownloadError::Kind::downloadFailed
                                          : HuggingFaceDownloadError::Kind::invalidResponse);
        // A root listing failure names the repository; a folder listing failure appends the folder
        // to it.
        EXPECT_EQ(failed.what(), c.text);
        EXPECT_TRUE(requestsFor("/resolve/main/").empty()) << "nothing fetched after a failed listing";
    }
}

TEST_F(DownloadUtilsTest, ListingPathsThatLeaveTheRepositoryAreRefused)
{
    // Parent steps, absolute paths, backslashes, empty segments and dot segments in a root listing
    // are each refused as an invalid response.
    for (const char* path :
         {"../evil", "/etc/x", "Encoder.mlmodelc/../../x", "a\\b", "Encoder.mlmodelc//x", "./x.json"}) {
        hub.setListingBody("", nlohmann::json::array({{{"type", "file"}, {"path", path}}}).dump());
        auto refused = hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); });
        EXPECT_EQ(refused.kind(), HuggingFaceDownloadError::Kind::invalidResponse) << path;
    }
    // Refusal happens before any file is fetched, and nothing is written locally.
    EXPECT_TRUE(requestsFor("/resolve/main/").empty());
    EXPECT_EQ(filesBelow(local.path()), std::vector<std::string>{});

    // A folder answered with entries that are not below it (here the root listing again) would be walked for ever.
    hub.clearSwitches();
    putParakeet();
    // The folder's own path, and a path inside a sibling folder, are both not below the folder
    // that was listed.
    for (const char* path : {"Encoder.mlmodelc", "Decoder.mlmodelc/coremldata.bin"}) {
        hub.setListingBody("Encoder.mlmodelc", nlohmann::json::array({{{"type", "directory"}, {"path", path}}}).dump());
        auto refused = hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); });
        EXPECT_EQ(refused.kind(), HuggingFaceDownloadError::Kind::invalidResponse) << path;
    }
    EXPECT_TRUE(requestsFor("/resolve/main/").empty());
}

TEST_F(DownloadUtilsTest, BodiesThatDoNotMatchTheListingAreNeverInstalled)
{
    using Spoil = parlane::testing::TestHub::Spoil;
    putParakeet();
    struct Case {
        std::string path;
        Spoil spoil;
        HuggingFaceDownloadError::Kind kind;
    } cases[] = {
        {"Encoder.mlmodelc/model.mil", Spoil::shortened, HuggingFaceDownloadError::Kind::downloadFailed},
        {"Encoder.mlmodelc/weights/weight.bin", Spoil::shortened, HuggingFaceDownloadError::Kind::downloadFailed},
        {"Encoder.mlmodelc/weights/weight.bin", Spoil::altered, HuggingFaceDownloadError::Kind::downloadFailed},
        {"Encoder.mlmodelc/model.mil", Spoil::negativeLength, HuggingFaceDownloadError::Kind::invalidResponse},
    };
    for (const auto& c : cases) {
        // The local repository is removed per case so files installed by an earlier case cannot
        // hide a missing one.
        std::filesystem::remove_all(localRepo());
        hub.clearSwitches();
        hub.spoilFile(c.path, c.spoil);
        auto failed = hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); });
        EXPECT_EQ(failed.kind(), c.kind) << c.path << " " << failed.what();
        // Short or altered bodies read as a lost connection; a negative length is an invalid
        // response instead.
        if (c.kind == HuggingFaceDownloadError::Kind::downloadFailed)
            EXPECT_EQ(failed.what(), "Failed to download " + c.path + ": The network connection was lost.");
        else
            EXPECT_STREQ(failed.what(), "Received an invalid response from Hugging Face.");
        EXPECT_FALSE(std::filesystem::exists(localRepo() / c.path)) << c.path;
        // Not even another file of the weights folder may remain after the failure.
        EXPECT_EQ(filesBelow(localRepo() / "Encoder.mlmodelc/weights"), std::vector<std::string>{});
    }
    // Whole bodies go in.
    hub.clearSwitches();
    std::filesystem::remove_all(localRepo());
    DownloadUtils::downloadRepo(Repo::parakeet, local.path());
    EXPECT_EQ(filesBelow(localRepo()).size(), 25u);
}

TEST_F(DownloadUtilsTest, DeepOrHugeListingsAreRefused)
{
    putParakeet();
    // One sub-folder per level inside a required model folder: 32 levels are walked, 33 are refused.
    std::string deep = "Encoder.mlmodelc";
    // Encoder.mlmodelc is level 1 and the loop adds 31 more, so x.json sits in a folder at level
    // 32.
    for (int level = 2; level <= 32; ++level)
        deep += "/d";
    put(Repo::parakeet, deep + "/x.json", "deep");
    DownloadUtils::downloadRepo(Repo::parakeet, local.path());
    EXPECT_EQ(readFile(localRepo() / deep / "x.json"), "deep");

    std::filesystem::remove_all(localRepo());
    // One more "/d" puts the file at level 33, which must fail before any file request.
    put(Repo::parakeet, deep + "/d/x.json", "deeper");
    hub.clearRequests();
    EXPECT_EQ(hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); }).kind(),
              HuggingFaceDownloadError::Kind::invalidResponse);
    EXPECT_TRUE(requestsFor("/resolve/main/").empty());

    // The body is maxListingBytes plus four quote and bracket characters, just over the limit.
    hub.setListingBody("", "[\"" + std::string(DownloadUtils::maxListingBytes, 'p') + "\"]");
    EXPECT_EQ(hubFailure([&] { DownloadUtils::downloadRepo(Repo::parakeet, local.path()); }).kind(),
              HuggingFaceDownloadError::Kind::invalidResponse);
    EXPECT_TRUE(requestsFor("/resolve/main/").empty());
}

TEST_F(DownloadUtilsTest, ACutOrCancelledTransferLeavesNoFileBehind)
{
    putParakeet();
    put(Repo::parakeet, "Decoder.mlmodelc/weights/weight.bin", std::string(2'000'000, 'w'));
    // The hub drops the connection partway through this 2,000,000-byte body.
    hub.cutMidFile("Decoder.mlmodelc/weights/weight.bin");
    try {
        DownloadUtils::downloadRepo(Repo::parakeet, local.path());
        ADD_FAILURE() << "the cut went unnoticed";
    } catch (const HttpError& error) {
        // The cut surfaces as the HTTP layer's lost-connection error.
        EXPECT_EQ(error.code(), UrlErrorCode::networkConnectionLost);
    }
    EXPECT_EQ(filesBelow(localRepo() / "Decoder.mlmodelc/weights"), std::vector<std::string>{});

    hub.clearSwitches();
    // The hub sends the first half of this file and then waits, so the stop arrives mid-transfer.
    hub.holdFile("Decoder.mlmodelc/weights/weight.bin");
    std::stop_source stop;
    std::thread canceller([&] {
        // If the hold never happens, the stop is still requested so the download thread cannot
        // hang.
        if (hub.waitUntilHeld()) {
            // The hub has sent the first half; wait (bounded) until the client has counted some of it.
            std::vector<parlane::platform::HttpTaskInfo> tasks;
            const auto deadline = std::chrono::steady_clock::now() + parlane::testing::waitLimit;
            while (std::chrono::steady_clock::now() < deadline) {
                tasks = DownloadUtils::sharedSession().tasks();
                if (tasks.size() == 1 && tasks[0].bytesReceived > 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(tasks.size(), 1u);
            EXPECT_TRUE(tasks.size() == 1 && tasks[0].running && tasks[0].bytesReceived > 0);
        }
        stop.request_stop();
    });
    // The stop token is passed in to abort the held transfer with a CancellationError.
    EXPECT_THROW(DownloadUtils::downloadRepo(Repo::parakeet, local.path(), std::nullopt, stop.get_token()),
                 CancellationError);
    canceller.join();
    EXPECT_EQ(filesBelow(localRepo() / "Decoder.mlmodelc/weights"), std::vector<std::string>{});
    // The cancelled transfer must not stay registered on the shared session.
    EXPECT_TRUE(DownloadUtils::sharedSession().tasks().empty());
}

TEST_F(DownloadUtilsTest, FetchWithRetryBacksOffThenGivesUp)
{
    put(Repo::parakeet, "config.json", "{}");
    hub.setFileStatus("config.json", 503);
    auto url = ModelRegistry::resolveModel(remotePath(Repo::parakeet), "config.json");
    RecordingSleeper sleeper;
    // Three attempts with a base pause of 2.0: the pauses double, 2 s then 4 s, and there is none
    // after the last attempt.
    auto error = hubFailure([&] { DownloadUtils::fetchWithRetry(url, "config", 3, 2.0, sleeper); });
    // A 503 is classified as a rate limit carrying the status code.
    EXPECT_EQ(error.kind(), HuggingFaceDownloadError::Kind::rateLimited);
    EXPECT_EQ(error.statusCode(), 503);
    EXPECT_EQ(error.message(), "HTTP 503");
    EXPECT_EQ(sleeper.slept, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(2), std::chrono::seconds(4)}));
    // One request per attempt.
    EXPECT_EQ(requestsFor("config.json").size(), 3u);
    auto warnings = logs.withPrefix("Download attempt ");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message,
              "Download attempt 1 for config failed: Hugging Face rate limit encountered: "
              "HTTP 503. Retrying in 2.0s.");
    EXPECT_TRUE(warnings[1].message.ends_with("Retrying in 4.0s."));
    EXPECT_EQ(warnings[1].level, AppLogger::Level::warning);

    // A back-off too long for the clock is held at its longest, never turned into a wrapped or negative pause.
    sleeper.slept.clear();
    // With two attempts there is a single pause, which the 1e300 base would overflow, so it is
    // clamped.
    hubFailure([&] { DownloadUtils::fetchWithRetry(url, "config", 2, 1e300, sleeper); });
    EXPECT_EQ(sleeper.slept, (std::vector<std::chrono::nanoseconds>{std::chrono::nanoseconds::max() / 2}));

    hub.clearSwitches();
    // Once the hub answers normally, the retried fetch returns the body.
    EXPECT_EQ(DownloadUtils::fetchWithRetry(url, "config", 3, 2.0, sleeper).body, "{}");
    auto plain = DownloadUtils::fetchData(ModelRegistry::resolveModel(remotePath(Repo::parakeet), "missing"));
    // fetchData returns a 404 response to its caller instead of throwing.
    EXPECT_EQ(plain.response.status, 404);
}

TEST(SteadySleeper, WaitsOnTheSteadyClockUntilAStopEndsIt)
{
    SteadySleeper sleeper;
    // A zero pause with an empty stop token returns without throwing.
    sleeper.sleep(std::chrono::nanoseconds(0), {});
    std::stop_source stop;
    std::exception_ptr ended;
    std::thread waiting([&] {
        try {
            // The stop comes far sooner than the hour, so this wait must end by throwing.
            sleeper.sleep(std::chrono::hours(1), stop.get_token());
        } catch (...) {
            ended = std::current_exception();
        }
    });
    stop.request_stop();
    waiting.join();
    ASSERT_TRUE(ended) << "an hour's wait ends at the stop";
    EXPECT_THROW(std::rethrow_exception(ended), CancellationError);
}

// Transfers go through the hub session that lives now: one made inside another stands in until it goes.
TEST(HubSession, TheLivingOneCarriesTheTransfersAndOneMadeInsideStandsInUntilItGoes)
{
    parlane::platform::HttpSession& outer = DownloadUtils::sharedSession();
    {
        // While inner lives, it is the shared session; once destroyed, the outer one returns.
        HubSession inner;
        EXPECT_EQ(&DownloadUtils::sharedSession(), &inner.http());
    }
    EXPECT_EQ(&DownloadUtils::sharedSession(), &outer);
}

} // namespace
} // namespace murmurik::testing
