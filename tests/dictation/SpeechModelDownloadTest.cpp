// Speech-model downloads from the Models state, on the real road: the models state, the transcription service,
// the speech package's downloader and the loopback hub serving the synthetic Parakeet set; virtual time for the
// progress ticks.

#include "catalog/ManifestFixture.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/TranscriptionService.h"
#include "dictation/TranscriptionSpeechModels.h"
#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/http/HttpError.h"
#include "speech/common/CancellationError.h"
#include "speech/recognizer/AsrModels.h"
#include "speech/recognizer/DownloadUtils.h"
#include "speech/recognizer/HubTestFixture.h"
#include "support/BodyGate.h"
#include "support/Started.h"
#include "support/TestMachine.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"
#include "support/speech/SyntheticParakeetSet.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace parlane;
namespace fs = std::filesystem;
using murmurik::AsrModels;
using murmurik::AsrModelVersion;
using parlane::testing::Started;
using parlane::testing::SyntheticParakeetSet;
using parlane::testing::turnMainLoopFor;
using parlane::testing::waitUntil;
using State = EngineInstallState;

namespace {

const std::string v3ID = "parakeet-tdt-0.6b-v3";
const std::string v2ID = "parakeet-tdt-0.6b-v2";
const std::string smallID = "parakeet-small"; // a v3 set announced far smaller than it is
const std::string zeroID = "parakeet-zero";   // a v3 set announced with no size
const std::string heldFile = "Encoder.mlmodelc/coremldata.bin";
const std::string laterFile = "JointDecision.mlmodelc/coremldata.bin";
const std::string droppedText = "The connection dropped mid-download. The partial files were removed; try again.";
constexpr std::int64_t weightBytes = 4'000'000;

// One published progress record and the virtual time it was published at.
struct Record {
    double at;
    DownloadProgress progress;
};

// The transcription service's part, able to hold the end of chosen calls whatever their token says: an attempt
// that is slow to end although cancelled.
class HoldingSpeechModels final : public SpeechModelService {
public:
    explicit HoldingSpeechModels(SpeechModelService& inner) : inner_(inner) {}

    QCoro::Task<bool> modelsExist(AsrModelVersion version) override { return inner_.modelsExist(version); }
    QCoro::Task<void> loadModels(AsrModelVersion version, std::stop_token token) override
    {
        const bool hold = holdNext;
        holdNext = false;
        std::exception_ptr error;
        try {
            co_await inner_.loadModels(version, token);
        } catch (...) {
            error = std::current_exception();
        }
        if (hold) {
            ++heldCalls;
            auto awaiter = platform::withContinuation<void>([this](platform::Continuation<void> c) { held = c; });
            co_await awaiter;
        }
        if (error)
            std::rethrow_exception(error);
    }
    std::int64_t bytesInFlight() const override { return inner_.bytesInFlight(); }
    void letGo()
    {
        auto continuation = *held;
        held.reset();
        continuation.resume();
    }

    bool holdNext = false;
    int heldCalls = 0;
    std::optional<platform::Continuation<void>> held;

private:
    SpeechModelService& inner_;
};

class SpeechModelDownloadTest : public murmurik::testing::HubTest {
protected:
    SpeechModelDownloadTest()
    {
        for (auto repo : {murmurik::Repo::parakeet, murmurik::Repo::parakeetV2}) {
            SyntheticParakeetSet::write(remoteRepo(repo));
            // A weight file large enough for a speed to show.
            std::ofstream(remoteRepo(repo) / heldFile, std::ios::binary) << std::string(weightBytes, 'w');
            // One more, fetched after it, so that a release leaves the set well short of whole.
            std::ofstream(remoteRepo(repo) / laterFile, std::ios::binary) << std::string(weightBytes / 2, 'j');
        }
        setSize = ModelRegistry::folderSize(remoteRepo(murmurik::Repo::parakeet));
        auto model = [](const std::string& id, std::int64_t size) {
            auto json = parlane::testing::manifestModel(id, "stt");
            json["sizeBytes"] = size;
            return json;
        };
        parlane::testing::writeManifest(library.path() / "resources",
                                        {model(v3ID, setSize), model(v2ID, setSize), model(smallID, 1000),
                                         model(zeroID, 0)});
        state.refresh();
        QObject::connect(&state, &ModelStoreViewModel::downloadProgressChanged, [this] {
            for (const auto& [id, progress] : state.downloadProgress())
                if (records.empty() || records.back().progress != progress || records.back().at != now())
                    records.push_back({now(), progress});
        });
    }
    ~SpeechModelDownloadTest() override
    {
        hub.release();
        requestGate.set(true, false);
    }

    double now() const { return platform::secondsBetween(start, clock.now()); }
    Engine engineOf(const std::string& id) { return state.engine(id).value(); }
    State stateOf(const std::string& id) { return state.installState(engineOf(id)); }
    fs::path folder(AsrModelVersion version) const { return AsrModels::defaultCacheDirectory(folders, version); }

    // Starts the download and waits until the hub holds the weight file half sent.
    void startHeld(const std::string& id)
    {
        hub.holdFile(heldFile);
        state.download(engineOf(id));
        waitUntilHeld();
    }
    // Waits until the hub holds the weight file and its first half has reached the transfer.
    void waitUntilHeld()
    {
        ASSERT_TRUE(waitUntil([&] { return !requestsFor(heldFile).empty(); }, "the held file to be requested"));
        ASSERT_TRUE(hub.waitUntilHeld());
        ASSERT_TRUE(waitUntil(
            [] {
                std::uint64_t received = 0;
                for (const auto& task : murmurik::DownloadUtils::sharedSession().tasks())
                    received += task.running ? task.bytesReceived : 0;
                return received >= weightBytes / 2;
            },
            "the first bytes of the held file"));
    }
    // Moves virtual time by one poll interval and waits for the tick's record (when one is expected).
    void tick(bool expectRecord = true)
    {
        const auto before = records.size();
        clock.advance(ModelStoreViewModel::speechPollSeconds);
        if (expectRecord)
            ASSERT_TRUE(waitUntil([&] { return records.size() > before; }, "a progress record"))
                << "no record at " << now();
        else
            turnMainLoopFor(std::chrono::milliseconds(100));
    }
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return state.downloadTasks().empty() && state.downloadingIDs().empty(); },
                              "the download to end"));
        // The closing scan of the task.
        turnMainLoopFor(std::chrono::milliseconds(50));
        Started scanned(state.refreshInstalled());
        ASSERT_TRUE(waitUntil([&] { return scanned.ended(); }, "the closing scan"));
        scanned.get();
    }
    // Starts an attempt that fails mid-file and whose end is then held up, whatever its cancellation says.
    void startHeldUpFailure(const Engine& engine)
    {
        hub.cutMidFile(heldFile);
        holding.holdNext = true;
        state.download(engine);
        ASSERT_TRUE(waitUntil([&] { return holding.held.has_value(); }, "the install to be held"));
        hub.clearSwitches();
    }
    bool complete(AsrModelVersion version)
    {
        Started checked(transcription.modelsExist(version));
        EXPECT_TRUE(waitUntil([&] { return checked.ended(); }, "the model files to be checked"));
        return checked.get();
    }

    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    SyntheticParakeetSet models;
    platform::ManualClock clock;
    platform::Clock::Instant start = clock.now();
    TranscriptionService transcription{clock, folders};
    TranscriptionSpeechModels speechModels{transcription, murmurik::DownloadUtils::sharedSession()};
    // Passes every call through until a test asks it to hold one.
    HoldingSpeechModels holding{speechModels};
    SystemEngines systemEngines;
    ModelRegistry registry{{library.path(), library.path() / "Application Support", library.path() / "resources"},
                           systemEngines};
    ModelDownloadService downloads{registry, clock};
    ModelStoreViewModel state{downloads, &holding, parlane::testing::testMachine(), clock};
    std::int64_t setSize = 0;
    std::vector<Record> records;
    parlane::testing::BodyGate requestGate;
};

TEST_F(SpeechModelDownloadTest, HeldDownloadTicksEveryIntervalStallsWithoutCancelAndInstalls)
{
    startHeld(v3ID);
    EXPECT_EQ(stateOf(v3ID), State::downloading({v3ID, 0, setSize, 0, DownloadPhase::transferring}));
    EXPECT_EQ(state.sttAttempts().size(), 1u);
    records.clear();

    // Held for well over 30 s of virtual time: one record per tick, stalled from 30 s after the first peak.
    for (int i = 0; i < 46; ++i)
        tick();
    ASSERT_EQ(records.size(), 46u);
    std::int64_t last = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [at, progress] = records[i];
        EXPECT_NEAR(at, 0.7 * double(i + 1), 1e-6);
        EXPECT_GE(progress.bytesWritten, last);
        EXPECT_LE(progress.bytesWritten, setSize);
        EXPECT_EQ(progress.totalBytes, setSize);
        last = progress.bytesWritten;
    }
    EXPECT_GE(records.front().progress.bytesWritten, weightBytes / 2) << "the held half counts through its transfer";
    EXPECT_LT(records.front().progress.bytesWritten, weightBytes) << "and only once, not again as its partial file";
    const auto firstStall =
        std::ranges::find(records, DownloadPhase::stalled, [](const Record& r) { return r.progress.phase; });
    ASSERT_NE(firstStall, records.end());
    // Every sample while held is at the peak, so the stall begins 30 s after the first one.
    EXPECT_NEAR(firstStall->at, 0.7 + 30.1, 1e-6);
    for (auto r = firstStall; r != records.end(); ++r) {
        EXPECT_EQ(r->progress.phase, DownloadPhase::stalled);
        EXPECT_EQ(r->progress.bytesPerSecond, 0);
    }
    EXPECT_TRUE(state.downloadingIDs().contains(v3ID)) << "a stall cancels nothing";
    EXPECT_FALSE(state.downloadTasks().at(v3ID).isCancelled());

    // Released, the bytes move again (the next file is kept back so a tick sees the transfer going).
    hub.onRequest([this](const parlane::testing::RecordedRequest& request) {
        if (request.target.ends_with(laterFile))
            requestGate.waitForRelease();
    });
    hub.release();
    ASSERT_TRUE(waitUntil([&] { return !requestsFor(laterFile).empty(); }, "the later file to be requested"));
    tick();
    EXPECT_EQ(records.back().progress.phase, DownloadPhase::transferring);
    EXPECT_GT(records.back().progress.bytesWritten, last);
    EXPECT_GT(records.back().progress.bytesPerSecond, 0) << "over 2 MB in more than 3 s";

    requestGate.set(true, false);
    settle();
    EXPECT_EQ(stateOf(v3ID), State::installed());
    EXPECT_TRUE(complete(AsrModelVersion::v3));
    EXPECT_TRUE(state.sttAttempts().empty());
    EXPECT_TRUE(state.downloadProgress().empty());
    EXPECT_TRUE(state.failures().empty());
    const auto published = records.size();
    tick(false);
    EXPECT_EQ(records.size(), published) << "the poll ended with the download";
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(SpeechModelDownloadTest, RecordsKeepToTheAnnouncedSize)
{
    struct Case {
        std::string id;
        std::int64_t size;
        bool preparing;
    };
    for (const Case& c : {Case{smallID, 1000, true}, Case{zeroID, 0, false}}) {
        SCOPED_TRACE(c.id);
        startHeld(c.id);
        records.clear();
        for (int i = 0; i < 5; ++i)
            tick();
        for (const auto& r : records) {
            EXPECT_EQ(r.progress.bytesWritten, c.size);
            EXPECT_EQ(r.progress.totalBytes, c.size);
            EXPECT_EQ(r.progress.phase == DownloadPhase::preparing, c.preparing);
        }
        hub.release();
        settle();
        EXPECT_EQ(stateOf(c.id), State::installed());
        fs::remove_all(folder(AsrModelVersion::v3));
        hub.clearSwitches();
        hub.clearRequests();
    }
}

TEST_F(SpeechModelDownloadTest, HubFaultsFailWithTheirTextAndLeaveNoFolder)
{
    struct Case {
        std::string name;
        std::string id;
        AsrModelVersion version;
        std::function<void(parlane::testing::TestHub&)> fault;
        std::optional<std::string> text; // none: the error's own description
    };
    const std::vector<Case> cases{
        {"cut mid-file, v2", v2ID, AsrModelVersion::v2, [](auto& hub) { hub.cutMidFile(heldFile); }, droppedText},
        {"listing refused", v3ID, AsrModelVersion::v3, [](auto& hub) { hub.setListingStatus("", 404); },
         "Failed to download " + murmurik::remotePath(murmurik::Repo::parakeet) +
             ": The operation couldn\u2019t be completed. (HTTP error 404.)"},
        {"listing not JSON", v3ID, AsrModelVersion::v3, [](auto& hub) { hub.setListingBody("", "Bad gateway"); },
         "Received an invalid response from Hugging Face."},
        {"listing leaves its folder", v3ID, AsrModelVersion::v3,
         [](auto& hub) { hub.setListingBody("", R"([{"type": "file", "path": "../../escape.bin", "size": 3}])"); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault(hub);
        state.download(engineOf(c.id));
        settle();
        const auto shown = stateOf(c.id);
        ASSERT_EQ(shown.kind, State::Kind::failed) << shown;
        if (c.text)
            EXPECT_EQ(shown, State::failed(*c.text));
        else
            EXPECT_NE(shown, State::failed(droppedText));
        EXPECT_FALSE(fs::exists(folder(c.version))) << "partial files removed";
        EXPECT_TRUE(state.sttAttempts().empty());
        hub.clearSwitches();
    }
    EXPECT_FALSE(state.systemSpeechRuns()) << "no system transcriber here: an offline failure offers none meanwhile";
    // v2's download went to the v2 folder only.
    EXPECT_FALSE(requestsFor(std::string(murmurik::rawValue(murmurik::Repo::parakeetV2))).empty());
}

TEST(SpeechDownloadFailureText, WordsEachKindOfError)
{
    using platform::HttpError;
    using platform::UrlErrorCode;
    const std::string offline =
        "No internet connection. Connect and try again \u2014 Apple Speech still works in the meantime.";
    const std::string unreachable = "Couldn't reach the download server. Check your connection and try again.";
    const std::vector<std::pair<std::exception_ptr, std::string>> table{
        {std::make_exception_ptr(HttpError(UrlErrorCode::notConnectedToInternet)), offline},
        {std::make_exception_ptr(HttpError(UrlErrorCode::networkConnectionLost)), droppedText},
        {std::make_exception_ptr(HttpError(UrlErrorCode::timedOut)), droppedText},
        {std::make_exception_ptr(HttpError(UrlErrorCode::cannotFindHost)), unreachable},
        {std::make_exception_ptr(HttpError(UrlErrorCode::cannotConnectToHost)), unreachable},
        {std::make_exception_ptr(HttpError(UrlErrorCode::secureConnectionFailed)),
         std::string(platform::describe(UrlErrorCode::secureConnectionFailed))},
        {std::make_exception_ptr(std::runtime_error("Disk full.")), "Disk full."},
    };
    for (const auto& [error, text] : table)
        EXPECT_EQ(ModelStoreViewModel::speechDownloadFailureText(error, true), text);
    // Without a system transcriber nothing works in the meantime, and the text claims nothing.
    EXPECT_EQ(ModelStoreViewModel::speechDownloadFailureText(table.front().first, false),
              "No internet connection. Connect and try again.");
    EXPECT_EQ(ModelStoreViewModel::speechDownloadFailureText(table.back().first, false), "Disk full.");
}

TEST_F(SpeechModelDownloadTest, CancelDuringAHeldDownloadStopsTheTransferAndLeavesNothing)
{
    startHeld(v3ID);
    tick();
    ASSERT_TRUE(fs::exists(folder(AsrModelVersion::v3)));
    const auto engine = engineOf(v3ID);
    state.cancelDownload(engine);
    EXPECT_EQ(state.installState(engine), State::notInstalled()) << "at once";
    EXPECT_FALSE(fs::exists(folder(AsrModelVersion::v3)));

    // The transfer gives up the held file at once: its end is seen before the hub would let it go.
    const auto published = records.size();
    ASSERT_TRUE(waitUntil(
        [] {
            const auto tasks = murmurik::DownloadUtils::sharedSession().tasks();
            return std::ranges::none_of(tasks, &platform::HttpTaskInfo::running);
        },
        "the transfers to stop"))
        << "the transfer ended while the hub still held the file";
    const auto requestsAtCancel = hub.requests().size();
    tick(false);
    tick(false);
    hub.release();
    turnMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(hub.requests().size(), requestsAtCancel) << "no further bytes asked for";
    EXPECT_EQ(records.size(), published) << "nothing published after the cancel";
    EXPECT_EQ(clock.sleeperCount(), 0u) << "the poll ended";
    settle();
    EXPECT_EQ(state.installState(engine), State::notInstalled());
    EXPECT_TRUE(state.failures().empty());
    EXPECT_FALSE(fs::exists(folder(AsrModelVersion::v3)));
}

TEST_F(SpeechModelDownloadTest, CancelledAttemptThatFinishesAnywayRemovesItsFolder)
{
    holding.holdNext = true;
    const auto engine = engineOf(v3ID);
    state.download(engine);
    // The set arrives whole, then the call's end is held while the user cancels.
    ASSERT_TRUE(waitUntil([&] { return holding.held.has_value(); }, "the install to be held"));
    EXPECT_TRUE(complete(AsrModelVersion::v3));
    state.cancelDownload(engine);
    // A copy that someone put back in the meantime goes too: the token is vacant and no newer attempt began.
    SyntheticParakeetSet::write(folder(AsrModelVersion::v3));
    holding.letGo();
    settle();
    EXPECT_FALSE(fs::exists(folder(AsrModelVersion::v3)));
    EXPECT_EQ(state.installState(engine), State::notInstalled());
    EXPECT_TRUE(state.failures().empty());
}

TEST_F(SpeechModelDownloadTest, RetryWaitsForAHeldUpOldAttemptThatThenLeavesTheNewOneAlone)
{
    const auto engine = engineOf(v3ID);
    startHeldUpFailure(engine);

    state.retryDownload(engine);
    hub.clearRequests();
    clock.advance(9.9);
    turnMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(hub.requests().empty()) << "not before 10 s";
    EXPECT_EQ(state.installState(engine), State::notInstalled());
    hub.holdFile(heldFile);
    clock.advance(0.1);
    waitUntilHeld();
    const auto current = state.sttAttempts().at(v3ID);

    // The old attempt ends with its failure while the new one runs: no field and no file of the new one changes.
    const auto folderBytes = ModelRegistry::folderSize(folder(AsrModelVersion::v3));
    ASSERT_GT(folderBytes, 0);
    holding.letGo();
    turnMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(state.sttAttempts().at(v3ID), current);
    EXPECT_TRUE(state.downloadingIDs().contains(v3ID));
    EXPECT_TRUE(state.downloadTasks().contains(v3ID));
    EXPECT_TRUE(state.failures().empty());
    EXPECT_EQ(ModelRegistry::folderSize(folder(AsrModelVersion::v3)), folderBytes);
    hub.release();
    settle();
    EXPECT_EQ(state.installState(engine), State::installed());
}

TEST_F(SpeechModelDownloadTest, OldAttemptEndingAfterTheNewOneFinishedKeepsTheNewModel)
{
    const auto engine = engineOf(v3ID);
    startHeldUpFailure(engine);

    // The retry gives up waiting after 10 s; the new attempt downloads the whole set and ends.
    state.retryDownload(engine);
    clock.advance(ModelStoreViewModel::retryWaitSeconds);
    ASSERT_TRUE(waitUntil([&] { return !state.downloadingIDs().empty(); }, "the download to start"));
    settle();
    ASSERT_EQ(state.installState(engine), State::installed());
    ASSERT_TRUE(state.sttAttempts().empty()) << "the token is vacant again";

    // The old attempt finally ends with its failure: the model the newer one installed stays.
    holding.letGo();
    turnMainLoopFor(std::chrono::milliseconds(100));
    settle();
    EXPECT_TRUE(complete(AsrModelVersion::v3));
    EXPECT_EQ(state.installState(engine), State::installed());
    EXPECT_TRUE(state.failures().empty());
}

} // namespace
