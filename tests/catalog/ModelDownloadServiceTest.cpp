/*
 * Drives ModelDownloadService through DownloadServiceFixture's local server, service and path
 * helpers. Each test sets fixture switches such as dropNext, version, the range flags, or holdAt
 * with gate, then runs one download. It checks the event list, which is progress events followed
 * by at most one closing finish or failure. It also checks the install path, the staging folder,
 * the partial file, resume data and the requests the server saw. Events collects a writer's calls
 * under a mutex, because the service calls them from its transfer thread while the test reads.
 * endsWithoutDeadlock guards the tests that call back into the service from its own callbacks.
 */
#include "DownloadServiceFixture.h"

#include "catalog/DownloadError.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/crypto/Sha256.h"

#include "support/FileFixture.h"
#include "support/FileModes.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>

using namespace parlane;
namespace fs = std::filesystem;
using parlane::testing::failureText;
using parlane::testing::progressOf;
using parlane::testing::readFile;
using parlane::testing::Started;
using parlane::testing::waitUntil;
using parlane::testing::writeFile;

namespace {

// The failure message for a transfer that breaks part-way; TimedOut errors map to the same text in
// MessagesOfFailures.
const std::string droppedText = "The connection dropped mid-download. Retry to pick up where it left off.";
const std::string badAddressText = "The manifest's download address for this model isn't a valid URL.";

// One download's events as its writer received them.
class Events {
public:
    // The first callable appends each event and the second marks the end. Both capture this, so
    // the Events object must outlive every call the service makes through the writer.
    ModelDownloadService::EventWriter writer()
    {
        return {[this](DownloadEvent event) {
                    const std::lock_guard lock(mutex_);
                    list_.push_back(std::move(event));
                },
                [this] {
                    const std::lock_guard lock(mutex_);
                    ended_ = true;
                }};
    }

    // Waits for the end and returns every event.
    std::vector<DownloadEvent> all()
    {
        // EXPECT rather than ASSERT, so when no end arrives within the limit the test records a
        // failure and still sees whatever events did come.
        EXPECT_TRUE(parlane::testing::waitUntil(
            [&] {
                const std::lock_guard lock(mutex_);
                return ended_;
            },
            "the download's events to end"));
        const std::lock_guard lock(mutex_);
        return list_;
    }

    // The events so far, without waiting.
    std::vector<DownloadEvent> sofar()
    {
        const std::lock_guard lock(mutex_);
        return list_;
    }

    // Lets a test wait until a transfer is really running before it cancels, stops or moves the
    // clock.
    [[nodiscard]] ::testing::AssertionResult waitForProgress()
    {
        return parlane::testing::waitUntil(
            [&] {
                const std::lock_guard lock(mutex_);
                // Counting the end as well means a download that fails before any progress doesn't
                // make this wait run out its time.
                return !list_.empty() || ended_;
            },
            "the download's first event");
    }

private:
    std::mutex mutex_;
    std::vector<DownloadEvent> list_;
    bool ended_ = false;
};

// Runs `scenario` on a thread of its own and gives up the whole run when it hangs: a deadlock can't be undone.
void endsWithoutDeadlock(const std::string& name, const std::function<void()>& scenario)
{
    std::promise<void> done;
    auto ended = done.get_future();
    std::thread runner([&] {
        scenario();
        done.set_value();
    });
    // A hung runner can't be joined, and destroying a joinable std::thread would terminate anyway,
    // so the process aborts with the scenario's name.
    if (ended.wait_for(parlane::testing::waitLimit) != std::future_status::ready) {
        std::fprintf(stderr, "%s: deadlocked\n", name.c_str());
        std::abort();
    }
    // Joined only after the scenario has finished, so the references it captured were valid for
    // its whole run.
    runner.join();
}

// A writer into a stream the test made.
ModelDownloadService::EventWriter writerOf(const platform::AsyncStream<DownloadEvent>& stream)
{
    // Ending the download finishes the stream, which is what fires the termination handler in
    // ReceiverMayCancelFromAnEventOrFromItsStreamsEnd.
    return {[stream](DownloadEvent event) { stream.push(std::move(event)); }, [stream] { stream.finish(); }};
}

class ModelDownloadServiceTest : public parlane::testing::DownloadServiceFixture {};

} // namespace

TEST_F(ModelDownloadServiceTest, InstallsThroughStagingReplacingLeftoversAndEarlierInstall)
{
    // Under umask 022 a plain new file would get 0644, so the 0600 checked below must come from
    // the service setting the mode itself.
    const parlane::testing::ScopedUmask looseMask(022);
    // Stale bytes at the staging path and an older install at the final path must both give way to
    // the new download.
    writeFile(staged(), "stale staged bytes");
    writeFile(installed(), "an earlier install");

    const auto events = download(model());

    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::get<DownloadFinished>(events.back()).location, installed());
    const auto progress = progressOf(events);
    // Exactly one event after the progress run: here the DownloadFinished checked above.
    ASSERT_EQ(progress.size(), events.size() - 1) << "progress comes first, then one closing event";
    // All bytes there: the model is being made ready.
    EXPECT_EQ(progress.back(), (DownloadProgress{"tiny-q4.gguf", 300'000, 300'000, 0, DownloadPhase::preparing}));
    // bytesWritten never goes down across the progress events.
    EXPECT_TRUE(std::ranges::is_sorted(progress, {}, &DownloadProgress::bytesWritten));

    EXPECT_EQ(readFile(installed()), body);
    EXPECT_EQ(parlane::testing::modeOf(installed()), 0600) << "what we download is the user's alone, as all we write";
    EXPECT_TRUE(fs::is_empty(staged().parent_path())) << "nothing is left in the staging folder";
}

TEST_F(ModelDownloadServiceTest, RefusedAddressesEndWithOneBadAddressEvent)
{
    // Covers a missing address, an empty string, non-URLs, and the file, ftp and plain http
    // schemes; each must fail before any request, which the empty request log below confirms.
    const std::vector<std::optional<std::string>> addresses{
        std::nullopt, "", "not an address", "file:///etc/passwd", "ftp://127.0.0.1/m.gguf", "http://example.com/m.gguf",
    };
    for (const auto& address : addresses) {
        ManifestModel m = model();
        m.downloadURL = address;
        const auto events = download(m);
        ASSERT_EQ(events.size(), 1u) << address.value_or("(none)");
        EXPECT_EQ(failureText(events), badAddressText);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(ModelDownloadServiceTest, RefusedAddressDropsTheResumeEntryWithItsPartialFile)
{
    // The first attempt breaks part-way, leaving resume data and a partial file for the refused
    // address to clear.
    dropNext = true;
    EXPECT_EQ(failureText(download(model())), droppedText);
    ASSERT_TRUE(service->resumeData("tiny-q4.gguf"));
    ASSERT_TRUE(fs::exists(service->partialFile("tiny-q4.gguf")));

    ManifestModel refused = model();
    refused.downloadURL = "http://example.com/m.gguf";
    EXPECT_EQ(failureText(download(refused)), badAddressText);
    EXPECT_EQ(service->resumeData("tiny-q4.gguf"), std::nullopt);
    EXPECT_FALSE(fs::exists(service->partialFile("tiny-q4.gguf")));
    EXPECT_TRUE(fs::is_empty(staged().parent_path()));
}

TEST_F(ModelDownloadServiceTest, RefusedStatusInstallsNothingAndKeepsNoResumeData)
{
    // The server answers 404 for this path, and a refused status keeps neither staged bytes nor
    // resume data.
    const auto events = download(model("/missing.gguf"));
    EXPECT_EQ(failureText(events), "The server refused the download (HTTP 404).");
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_FALSE(fs::exists(service->partialFile("tiny-q4.gguf")));
    EXPECT_EQ(service->resumeData("tiny-q4.gguf"), std::nullopt);
}

TEST_F(ModelDownloadServiceTest, ChecksumDecidesTheInstall)
{
    // The upper-cased form of the right hash installs, so case doesn't matter; a trailing space or
    // a different 64-character hash is a mismatch, and no hash at all is refused.
    const std::string right = *model().sha256;
    std::string upper = right;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string mismatch =
        "The downloaded file doesn't match the checksum in the manifest. The partial file was removed \u2014 try again.";
    const std::string missing = "This model has no checksum in the manifest, so the download can't be verified. "
                                "It was removed rather than installed unchecked.";
    struct Case {
        std::optional<std::string> sha256;
        std::optional<std::string> failure; // none: installed
    };
    const std::vector<Case> cases{
        {right + " ", mismatch},
        {std::string(64, '0'), mismatch},
        {std::nullopt, missing},
        {upper, std::nullopt},
    };
    // The earlier install must survive every failed verdict, and only the passing case replaces it
    // with body.
    writeFile(installed(), "an earlier install");
    for (const auto& c : cases) {
        ManifestModel m = model();
        m.sha256 = c.sha256;
        const auto events = download(m);
        EXPECT_EQ(failureText(events), c.failure) << c.sha256.value_or("(none)");
        // Every verdict comes after the whole transfer.
        ASSERT_FALSE(progressOf(events).empty());
        EXPECT_EQ(progressOf(events).back().bytesWritten, 300'000);
        EXPECT_EQ(readFile(installed()), c.failure ? "an earlier install" : body);
        EXPECT_FALSE(fs::exists(staged()));
        EXPECT_FALSE(fs::exists(service->partialFile("tiny-q4.gguf")));
    }
}

TEST_F(ModelDownloadServiceTest, DroppedTransferResumesFromItsBytes)
{
    // Four ways the second attempt can go. If the server honours the range, the bytes continue. If
    // it ignores the range, the full file comes again. If the validator changes to v2, If-Range no
    // longer matches. If the range is refused, the client asks again without one, which makes a
    // third request.
    struct Case {
        const char* name;
        bool ignoreRanges;
        bool refuseRanges;
        int versionAfterDrop;
        bool resumed; // the second answer continued the bytes
    };
    const std::vector<Case> cases{
        {"range honoured", false, false, 1, true},
        {"range ignored", true, false, 1, false},
        {"file changed", false, false, 2, false},
        {"range refused", false, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The switches are reset on each pass because the previous case changed them.
        server.clearRequests();
        version = 1;
        ignoreRanges = false;
        refuseRanges = false;
        dropNext = true;
        const auto first = download(model());
        EXPECT_EQ(failureText(first), droppedText);
        EXPECT_FALSE(progressOf(first).empty());
        const auto resume = service->resumeData("tiny-q4.gguf");
        ASSERT_TRUE(resume);
        // The kept bytes equal the drop point; requests[1] then asks from byte 120000, with
        // If-Range set to the first answer's "v1" validator.
        EXPECT_EQ(resume->bytes, static_cast<std::int64_t>(droppedAt));
        EXPECT_EQ(resume->validator, "\"v1\"");
        EXPECT_EQ(fs::file_size(service->partialFile("tiny-q4.gguf")), droppedAt);
        EXPECT_FALSE(fs::exists(staged()));

        version = c.versionAfterDrop;
        ignoreRanges = c.ignoreRanges;
        refuseRanges = c.refuseRanges;
        const auto second = download(model());
        ASSERT_TRUE(std::holds_alternative<DownloadFinished>(second.back())) << failureText(second).value_or("");
        EXPECT_EQ(readFile(installed()), body);
        EXPECT_EQ(progressOf(second).back().totalBytes, 300'000);
        if (c.resumed) {
            // When the range is honoured, the first progress event of the second attempt already
            // counts the kept bytes.
            EXPECT_GE(progressOf(second).front().bytesWritten, static_cast<std::int64_t>(droppedAt));
        }
        const auto requests = server.requests();
        // A refused range is asked once more without one.
        ASSERT_EQ(requests.size(), c.refuseRanges ? 3u : 2u);
        EXPECT_FALSE(requests[0].has("Range"));
        EXPECT_EQ(requests[1].header("Range"), "bytes=120000-");
        EXPECT_EQ(requests[1].header("If-Range"), "\"v1\"");
        EXPECT_FALSE(requests.back().has("Range") && c.refuseRanges);
        EXPECT_EQ(service->resumeData("tiny-q4.gguf"), std::nullopt);
        EXPECT_FALSE(fs::exists(service->partialFile("tiny-q4.gguf")));
        // Removed so the next case's install starts from nothing.
        fs::remove(installed());
    }
}

TEST_F(ModelDownloadServiceTest, AResumedDownloadsChecksumCoversTheBytesItKept)
{
    dropNext = true;
    EXPECT_EQ(failureText(download(model())), droppedText);
    ASSERT_EQ(fs::file_size(service->partialFile("tiny-q4.gguf")), droppedAt);
    // One kept byte changed on disk: the continued bytes are right, the file is not.
    {
        // Byte 1000 lies inside the kept bytes, and XOR with a nonzero value always changes it, so
        // only hashing the kept part can catch the change.
        std::fstream partial(service->partialFile("tiny-q4.gguf"), std::ios::in | std::ios::out | std::ios::binary);
        partial.seekp(1000);
        partial.put(static_cast<char>(body[1000] ^ 0x5a));
    }
    const auto resumed = download(model());
    EXPECT_EQ(failureText(resumed),
              "The downloaded file doesn't match the checksum in the manifest. The partial file "
              "was removed \u2014 try again.");
    // The mismatch comes from a real resume, not a fresh start: the attempt began at or past the
    // drop point.
    EXPECT_GE(progressOf(resumed).front().bytesWritten, static_cast<std::int64_t>(droppedAt));
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(ModelDownloadServiceTest, AFailedWriteFailsTheDownloadWithNothingInstalled)
{
    // The file layer refuses to grow any file past 64 KiB (EFBIG), as a full disk would refuse more bytes.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // 64 × 1024 = 65,536 bytes, well under the 300,000-byte body, so the write fails mid-transfer.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto events = download(model());
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(failureText(events)) << "the download did not fail";
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(ModelDownloadServiceTest, CancelEndsSilentlyAndTheNextDownloadStartsFromZero)
{
    // A held transfer is cancelled and at once replaced by a new download of the same id: the old
    // transfer's clean-up must not touch the new one's files.
    Events held;
    // The held path keeps the transfer open after some bytes, and waiting for its first event
    // makes sure cancel meets a running transfer.
    service->startTask(model("/held.gguf"), held.writer());
    ASSERT_TRUE(held.waitForProgress());
    service->cancel("tiny-q4.gguf");
    // A cancelled download closes with no failure and no finish, only the progress it had sent.
    for (const auto& event : held.all()) {
        EXPECT_TRUE(std::holds_alternative<DownloadProgress>(event));
    }
    const auto next = download(model());
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(next.back())) << failureText(next).value_or("");
    EXPECT_EQ(readFile(installed()), body);
    // No Range shows the cancelled transfer left no resume entry behind.
    EXPECT_FALSE(server.requests().back().has("Range"));

    // Cancelling kept resume data removes the partial bytes, and the next start asks for no range.
    fs::remove(installed());
    dropNext = true;
    EXPECT_EQ(failureText(download(model())), droppedText);
    ASSERT_TRUE(fs::exists(service->partialFile("tiny-q4.gguf")));
    // Cancel with no transfer running still clears the kept resume data and its partial file.
    service->cancel("tiny-q4.gguf");
    EXPECT_EQ(service->resumeData("tiny-q4.gguf"), std::nullopt);
    EXPECT_FALSE(fs::exists(service->partialFile("tiny-q4.gguf")));
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(download(model()).back()));
    EXPECT_FALSE(server.requests().back().has("Range"));
}

TEST_F(ModelDownloadServiceTest, CancelledTransferLeavesNoFiles)
{
    Events held;
    service->startTask(model("/held.gguf"), held.writer());
    ASSERT_TRUE(held.waitForProgress());
    // The partial file exists while the transfer runs, so its absence afterwards is the cancel's
    // doing.
    ASSERT_TRUE(fs::exists(service->partialFile("tiny-q4.gguf")));
    service->cancel("tiny-q4.gguf");
    EXPECT_EQ(failureText(held.all()), std::nullopt);
    service.reset(); // waits for the transfer's thread
    EXPECT_TRUE(fs::is_empty(staged().parent_path()));
    EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(ModelDownloadServiceTest, SpeedCountsOnlyTheBytesOfThisAttemptOnTheClockTheServiceWasGiven)
{
    // The service measures speed on this ManualClock, so the four seconds pass only when the test
    // advances it.
    platform::ManualClock clock;
    service = std::make_unique<ModelDownloadService>(registry, clock);
    ManifestModel m = model("/big.gguf");
    m.sha256 = platform::Sha256::hexString([&] {
        platform::Sha256 hash;
        hash.update(big);
        return hash.finish();
    }());
    // Holds the transfer at `at` bytes, lets 4 s pass, and returns the speed of the last event.
    auto speedAfterFourSeconds = [&](std::size_t at) {
        holdAt = at;
        gate.set(false, false);
        Events events;
        service->startTask(m, events.writer());
        EXPECT_TRUE(events.waitForProgress());
        clock.advance(4.0);
        gate.set(true, false);
        const auto all = events.all();
        EXPECT_TRUE(std::holds_alternative<DownloadFinished>(all.back())) << failureText(all).value_or("");
        return progressOf(all).back().bytesPerSecond;
    };

    // 750,000 bytes per second over the 4 s comes to 3,000,000 bytes.
    EXPECT_EQ(speedAfterFourSeconds(1'000'000), 750'000);

    // Broken at 2.5 MB; the resumed attempt brings 0.5 MB in 4 s, too little for a figure.
    holdAt = 2'500'000;
    gate.set(false, true);
    EXPECT_EQ(failureText(download(m)), droppedText);
    EXPECT_EQ(speedAfterFourSeconds(2'600'000), 0);
    // The resumed attempt asked from the break point, so the 2,500,000 kept bytes were not part of
    // its transfer.
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=2500000-");
}

TEST_F(ModelDownloadServiceTest, ASilentServerShowsStalledOnTheClockUntilBytesComeAgain)
{
    platform::ManualClock clock;
    service = std::make_unique<ModelDownloadService>(registry, clock);
    ManifestModel m = model("/big.gguf");
    // The manifest size matches the served file, so the stalled event below can expect it as
    // totalBytes.
    m.sizeBytes = static_cast<std::int64_t>(big.size());
    m.sha256 = platform::Sha256::hexString([&] {
        platform::Sha256 hash;
        hash.update(big);
        return hash.finish();
    }());
    // A million bytes come, then the server says nothing until the gate opens.
    holdAt = 1'000'000;
    gate.set(false, false);
    Events events;
    service->startTask(m, events.writer());
    auto partialBytes = [&] {
        std::error_code missing;
        const auto size = fs::file_size(service->partialFile(m.id), missing);
        return missing ? 0 : size;
    };
    ASSERT_TRUE(
        parlane::testing::waitUntil([&] { return partialBytes() >= holdAt.load(); }, "the first million bytes"));
    // Exactly holdAt bytes on disk: the server is now silent, and any stall comes from the clock
    // alone.
    ASSERT_EQ(partialBytes(), holdAt.load());

    auto stalled = [&] {
        const auto list = progressOf(events.sofar());
        return std::ranges::any_of(list, [](const auto& p) { return p.phase == DownloadPhase::stalled; });
    };
    // Just under the quiet time there must be no stall yet.
    clock.advance(stallThresholdSeconds - 0.1);
    EXPECT_FALSE(stalled()) << "not before the quiet time";
    // The last piece's arrival may have been noted an instant after the clock moved: at most one more quiet time.
    for (double step : {0.1, double(stallThresholdSeconds)}) {
        if (!stalled()) {
            clock.advance(step);
        }
    }
    ASSERT_TRUE(stalled());

    gate.set(true, false);
    const auto all = events.all();
    ASSERT_TRUE(std::holds_alternative<DownloadFinished>(all.back())) << failureText(all).value_or("");
    std::vector<DownloadPhase> phases;
    for (const auto& progress : progressOf(all)) {
        // Repeated phases collapse into one entry, so the expected list names each run once:
        // transferring, stalled, transferring again, then preparing.
        if (phases.empty() || phases.back() != progress.phase) {
            phases.push_back(progress.phase);
        }
        if (progress.phase == DownloadPhase::stalled) {
            // A stalled event keeps the byte count where the bytes stopped and reports zero speed.
            EXPECT_EQ(progress, (DownloadProgress{m.id, 1'000'000, m.sizeBytes, 0, DownloadPhase::stalled}));
        }
        if (progress.phase == DownloadPhase::preparing) {
            // Preparing appears only once at least 99% of the manifest size is written.
            EXPECT_GE(progress.bytesWritten, m.sizeBytes * 99 / 100);
        }
    }
    EXPECT_EQ(phases, (std::vector<DownloadPhase>{DownloadPhase::transferring, DownloadPhase::stalled,
                                                  DownloadPhase::transferring, DownloadPhase::preparing}));
}

TEST_F(ModelDownloadServiceTest, UnannouncedLengthReportsTheManifestSize)
{
    // The server sends this file without a length, so every progress event must take 123,456 from
    // the manifest instead.
    const auto events = download(model("/unsized.gguf"));
    ASSERT_TRUE(std::holds_alternative<DownloadFinished>(events.back()));
    for (const auto& progress : progressOf(events)) {
        EXPECT_EQ(progress.totalBytes, 123'456);
    }
}

TEST(DownloadError, MessagesOfFailures)
{
    using platform::HttpError;
    using platform::UrlErrorCode;
    // DownloadError::message takes an exception_ptr, so each error is wrapped before it is turned
    // into text.
    auto messageOf = [](auto error) { return DownloadError::message(std::make_exception_ptr(error)); };
    EXPECT_EQ(messageOf(DownloadError::httpError(503)), "The server refused the download (HTTP 503).");
    EXPECT_EQ(messageOf(DownloadError(DownloadError::Kind::alreadyInstalled)), "This model is already installed.");
    EXPECT_EQ(messageOf(DownloadError(DownloadError::Kind::fileNotFound)),
              "The downloaded file went missing before it could be installed.");
    EXPECT_EQ(messageOf(HttpError(UrlErrorCode::notConnectedToInternet)),
              "No internet connection. The download will pick up where it left off when you're back online.");
    EXPECT_EQ(messageOf(HttpError(UrlErrorCode::timedOut)), droppedText);
    EXPECT_EQ(messageOf(HttpError(UrlErrorCode::cannotFindHost)),
              "Couldn't reach the download server. Check your connection and retry.");
    EXPECT_EQ(messageOf(HttpError(UrlErrorCode::cannotConnectToHost)),
              "Couldn't reach the download server. Check your connection and retry.");
    EXPECT_EQ(messageOf(HttpError(UrlErrorCode::cancelled)), "Download cancelled.");
    // For codes without their own message, the text comes from platform::describe.
    EXPECT_EQ(messageOf(HttpError(UrlErrorCode::secureConnectionFailed)),
              std::string(platform::describe(UrlErrorCode::secureConnectionFailed)));
    // Other exceptions yield their own what() text.
    EXPECT_EQ(messageOf(std::runtime_error("disk full")), "disk full");
}

TEST_F(ModelDownloadServiceTest, ResumeThatReachesNoServerKeepsItsValidator)
{
    dropNext = true;
    EXPECT_EQ(failureText(download(model())), droppedText);
    // With the server gone, the resume attempt can't connect, and that failure must leave the
    // stored byte count and validator in place.
    server.stop();
    EXPECT_EQ(failureText(download(model())), "Couldn't reach the download server. Check your connection and retry.");
    const auto resume = service->resumeData("tiny-q4.gguf");
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->bytes, static_cast<std::int64_t>(droppedAt));
    // Without it the next resume could append bytes of a changed file.
    EXPECT_EQ(resume->validator, "\"v1\"");
}

TEST_F(ModelDownloadServiceTest, ReceiverMayCancelFromAnEventOrFromItsStreamsEnd)
{
    const std::string id = "tiny-q4.gguf";

    // yield calls cancel on the service from inside the service's own event call, and exactly one
    // progress event gets out before the download ends.
    endsWithoutDeadlock("cancel from a progress event", [&] {
        Events events;
        auto writer = events.writer();
        // The original yield is copied into the capture, so the wrapper can forward to it after
        // replacing it.
        writer.yield = [&, yield = writer.yield](DownloadEvent event) {
            yield(std::move(event));
            service->cancel(id);
        };
        service->startTask(model("/held.gguf"), writer);
        const auto all = events.all();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<DownloadProgress>(all.front()));
    });

    // The stream's end runs its termination handler, which cancels the download again.
    struct Case {
        const char* name;
        std::optional<std::string> address;
        bool cancelledByTest;
    };
    const std::vector<Case> cases{
        {"cancelled by the receiver", server.url("/held.gguf"), true},
        {"replaced by a new download", server.url("/held.gguf"), false},
        {"refused address", "ftp://127.0.0.1/m.gguf", false},
    };
    for (const auto& c : cases) {
        endsWithoutDeadlock(c.name, [&] {
            platform::AsyncStream<DownloadEvent> stream;
            std::atomic<int> terminations{0};
            // The handler calls back into the service to cancel again, and in every case it must
            // run exactly once and return without deadlock.
            stream.onTermination([&](auto) {
                service->cancel(id);
                ++terminations;
            });
            ManifestModel m = model();
            m.downloadURL = c.address;
            service->startTask(m, writerOf(stream));
            if (c.cancelledByTest) {
                service->cancel(id);
            } else if (c.address->starts_with("http")) {
                Events next;
                service->startTask(model(), next.writer());
                next.all();
            }
            EXPECT_EQ(terminations.load(), 1) << c.name;
            EXPECT_TRUE(stream.isEnded()) << c.name;
        });
    }
}

TEST_F(ModelDownloadServiceTest, DestroyingTheServiceStopsAndJoinsARunningTransfer)
{
    Events held;
    service->startTask(model("/held.gguf"), held.writer());
    ASSERT_TRUE(held.waitForProgress());
    // Resetting the service waits for the held transfer's thread before the checks below.
    service.reset();
    // Its thread has ended, and with it the stream and the files it was writing.
    const auto events = held.all();
    EXPECT_FALSE(
        std::ranges::any_of(events, [](const auto& e) { return std::holds_alternative<DownloadFinished>(e); }));
    EXPECT_TRUE(fs::is_empty(staged().parent_path()));
}

TEST_F(ModelDownloadServiceTest, StoppedTransferKeepsItsBytesForTheNextStartUnlessCancelled)
{
    ManifestModel m = model("/big.gguf");
    m.sha256 = platform::Sha256::hexString([&] {
        platform::Sha256 hash;
        hash.update(big);
        return hash.finish();
    }());
    // First a plain stop, whose kept bytes must be resumed; then a stop followed by cancel, which
    // must start from zero.
    for (const bool cancelAfterStop : {false, true}) {
        SCOPED_TRACE(cancelAfterStop ? "stopped, then cancelled" : "stopped");
        server.clearRequests();
        holdAt = 1'000'000;
        gate.set(false, false);
        Events held;
        service->startTask(m, held.writer());
        ASSERT_TRUE(held.waitForProgress());
        service->stop(m.id);
        // Ends as a cancel does: no closing event.
        for (const auto& event : held.all()) {
            EXPECT_TRUE(std::holds_alternative<DownloadProgress>(event));
        }
        // The stopped transfer's thread winds down on its own; the rest of the file must not reach it first.
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return service->resumeData(m.id).has_value(); },
                                                "the stopped transfer to keep its bytes"));
        ASSERT_TRUE(service->resumeData(m.id));
        if (cancelAfterStop) {
            service->cancel(m.id);
        }
        gate.set(true, false);
        const auto next = download(m);
        ASSERT_TRUE(std::holds_alternative<DownloadFinished>(next.back())) << failureText(next).value_or("");
        EXPECT_EQ(readFile(installed()), big);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // Without a cancel, the second request asks for a range past byte 0 with the "big"
        // validator; after a cancel there is no Range header at all.
        const std::string range = requests[1].header("Range");
        if (cancelAfterStop) {
            EXPECT_EQ(range, "");
        } else {
            EXPECT_TRUE(range.starts_with("bytes=") && range != "bytes=0-") << range;
            EXPECT_EQ(requests[1].header("If-Range"), "\"big\"");
        }
        // A completed install leaves no resume data either way.
        EXPECT_EQ(service->resumeData(m.id), std::nullopt);
        fs::remove(installed());
    }

    // A stop with no transfer running keeps the resume data of a broken one.
    dropNext = true;
    EXPECT_EQ(failureText(download(model())), droppedText);
    service->stop("tiny-q4.gguf");
    EXPECT_TRUE(service->resumeData("tiny-q4.gguf"));
    EXPECT_TRUE(fs::exists(service->partialFile("tiny-q4.gguf")));
}
