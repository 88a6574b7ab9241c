/*
 * Drives ModelStoreViewModel against a loopback HTTP server, a ManualClock and a real
 * ModelDownloadService over a temporary library. It checks the catalogue, the order of
 * install-state rules, which setters publish, the installed scan and disk usage, and deletion. It
 * also covers download, retry, cancel and stall. The server sends a 300,000-byte body whose next
 * response can be cut after 120,000 bytes (dropNext) or held there until the gate opens
 * (holdNext). Downloads and scans end on later turns of the main queue, so tests wait with
 * waitUntil and settle.
 */
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "catalog/SpeechModelService.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/crypto/Sha256.h"
#include "speech/recognizer/AsrModels.h"

#include "ManifestFixture.h"
#include "support/BodyGate.h"
#include "support/FileFixture.h"
#include "support/LoopbackServer.h"
#include "support/Started.h"
#include "support/TestMachine.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/catalog/ModelStoreFields.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

using parlane::testing::setDownloadingIDs;
using parlane::testing::setDownloadProgress;
using parlane::testing::setFailures;
using namespace parlane;
namespace fs = std::filesystem;
using parlane::testing::readFile;
using parlane::testing::Started;
using parlane::testing::writeFile;
using parlane::testing::waitUntil;
using murmurik::AsrModelVersion;
using State = EngineInstallState;

namespace {

// The two speech ids match the v2 and v3 versions the presence test is asked about. droppedMessage
// is the failure text expected after a cut transfer.
const std::string v2ID = "parakeet-tdt-0.6b-v2";
const std::string v3ID = "parakeet-tdt-0.6b-v3";
const std::string localID = "tiny-q4.gguf";
const std::string droppedMessage = "The connection dropped mid-download. Retry to pick up where it left off.";

// The transcription service's part as the application's adapter gives it: the package's presence test of the
// version's default folder.
class PresenceTest final : public SpeechModelService {
public:
    explicit PresenceTest(platform::Library library) : library_(std::move(library)) {}

    QCoro::Task<bool> modelsExist(AsrModelVersion version) override
    {
        // Records each version asked about, so a scan can be checked to query each speech version
        // once and in order.
        asked.push_back(version);
        co_return murmurik::AsrModels::modelsExist(murmurik::AsrModels::defaultCacheDirectory(library_, version),
                                                   version);
    }
    // Loading does nothing and no bytes are ever in flight, so only the presence check affects the
    // scans here.
    QCoro::Task<void> loadModels(AsrModelVersion, std::stop_token) override { co_return; }
    std::int64_t bytesInFlight() const override { return 0; }

    std::vector<AsrModelVersion> asked;

private:
    const platform::Library library_;
};

// A task that ends only when the test lets it, whatever is asked of it.
struct HeldTask {
    // Empty until the spawned body reaches its await. Resuming it is what lets the task end.
    std::optional<platform::Continuation<void>> release;

    platform::TaskHandle<void> start()
    {
        auto body = [this](std::stop_token) -> QCoro::Task<void> {
            auto awaiter = platform::withContinuation<void>([this](platform::Continuation<void> c) { release = c; });
            co_await awaiter;
        };
        return platform::spawn(body);
    }
};

class ModelStoreViewModelTest : public ::testing::Test {
protected:
    ModelStoreViewModelTest()
    {
        // Fills the body with a pattern that repeats only every 251 bytes, so bytes written at a
        // wrong offset would change the file and break its hash.
        body.resize(300'000);
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<char>((i * 7) % 251);
        }
        auto& http = server.server();
        http.Get("/model.gguf", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("ETag", "\"v1\"");
            // exchange(false) makes each flag apply to exactly one response, even though the
            // server thread reads it while the test thread sets it.
            if (dropNext.exchange(false)) {
                response.set_content_provider(body.size(), "application/octet-stream",
                                              [this](size_t, size_t, httplib::DataSink& sink) {
                                                  // Sends 120,000 bytes and returns false while the
                                                  // declared length is still 300,000, so the client
                                                  // sees the connection drop mid-body.
                                                  sink.write(body.data(), 120'000);
                                                  return false;
                                              });
                return;
            }
            if (holdNext.exchange(false)) {
                // The first 120,000 bytes at once, the rest when the gate opens.
                response.set_content_provider(body.size(), "application/octet-stream",
                                              [this](size_t offset, size_t, httplib::DataSink& sink) {
                                                  // Sends whatever remains of the first 120,000 bytes
                                                  // at once, then blocks in waitForRelease before
                                                  // sending the rest. A false from the gate ends the
                                                  // response.
                                                  if (offset < 120'000) {
                                                      return sink.write(body.data() + offset, 120'000 - offset);
                                                  }
                                                  return gate.waitForRelease() &&
                                                      sink.write(body.data() + offset, body.size() - offset);
                                              });
                return;
            }
            response.set_content(body, "application/octet-stream");
        });
        // Always answers 404, which the view model reports as a refused download.
        http.Get("/missing.gguf", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("gone", "text/plain");
        });
        server.start();

        auto local = parlane::testing::manifestModel(localID);
        // The manifest size 123,456 differs from the 300,000 bytes served, so a progress record
        // shows which total it carries: the first uses the manifest figure, the last the real
        // length.
        local["sizeBytes"] = 123'456;
        local["downloadURL"] = server.url("/model.gguf");
        // The manifest's sha256 is the digest of the very body the server sends.
        local["sha256"] = platform::Sha256::hexString([&] {
            platform::Sha256 hash;
            hash.update(body);
            return hash.finish();
        }());
        auto missing = parlane::testing::manifestModel("missing.gguf");
        missing["downloadURL"] = server.url("/missing.gguf");
        parlane::testing::writeManifest(library.path() / "resources",
                                        {parlane::testing::manifestModel(v2ID, "stt"),
                                         parlane::testing::manifestModel(v3ID, "stt"), local, missing,
                                         parlane::testing::manifestModel("../escape.gguf")});
    }

    // Runs before any member is destroyed, so the gate is set while the server whose providers may
    // wait on it still exists.
    ~ModelStoreViewModelTest() override { gate.set(false, true); }

    // Builds the catalogue on first use, so a test can ask for an engine without calling refresh.
    // An unknown id fails the test and yields a default Engine.
    Engine engineOf(const std::string& id)
    {
        if (state.engines().empty()) {
            state.refresh();
        }
        auto engine = state.engine(id);
        EXPECT_TRUE(engine) << id;
        return engine.value_or(Engine{});
    }

    // Waits until no download is in flight, then scans as its closing step does.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] { return state.downloadingIDs().empty() && state.downloadTasks().empty(); },
                              "the downloads to end"));
        Started scanned(state.refreshInstalled());
        ASSERT_TRUE(waitUntil([&] { return scanned.ended(); }, "the closing scan"));
        scanned.get();
    }

    fs::path modelsFolder() const { return library.path() / "Parlane/Models"; }

    // Starts the local model's download and waits until its first 120,000 bytes are in and the server holds back
    // the rest.
    void startHeldDownload(const Engine& engine)
    {
        // Closes the gate and arms holdNext before starting, so the download's response is the
        // held one.
        gate.set(false, false);
        holdNext = true;
        state.download(engine);
        ASSERT_TRUE(waitUntil(
            [&] {
                // When this wait passes, the first 120,000 bytes are on disk and the transfer is
                // blocked at the gate.
                return fs::exists(service.partialFile(localID)) &&
                    fs::file_size(service.partialFile(localID)) >= 120'000;
            },
            "the partial file to reach 120000 bytes"));
    }

    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    SystemEngines engines;
    // The library root is the registry's library location, so models land under Parlane/Models and
    // the manifest is read from resources.
    ModelRegistry registry{{library.path(), library.path() / "Application Support", library.path() / "resources"},
                           engines};
    // Retry delays and stall detection move only when a test advances this clock.
    platform::ManualClock clock;
    std::string body;
    std::atomic<bool> dropNext{false};
    std::atomic<bool> holdNext{false};
    parlane::testing::BodyGate gate;
    parlane::testing::LoopbackServer server;
    ModelDownloadService service{registry, clock};
    PresenceTest presence{folders};
    // Members are built in declaration order. The service needs the registry and clock, and the
    // view model needs the service, the presence test and that same clock.
    ModelStoreViewModel state{service, &presence, parlane::testing::testMachine(), clock};
};

// A bare engine with no manifest model, for tests that hand engines straight to the view model.
Engine engineNamed(std::string id, EngineRole role, std::int64_t size = 0,
                   std::optional<std::string> unavailableReason = std::nullopt)
{
    Engine engine;
    engine.id = std::move(id);
    engine.role = role;
    engine.sizeBytes = size;
    engine.unavailableReason = std::move(unavailableReason);
    return engine;
}

// Counts the signals of every field.
struct Publications {
    explicit Publications(ModelStoreViewModel& state)
    {
        // Each counter tells whether a setter published its signal or stored silently.
        QObject::connect(&state, &ModelStoreViewModel::modelsChanged, [this] { ++models; });
        QObject::connect(&state, &ModelStoreViewModel::enginesChanged, [this] { ++engines; });
        QObject::connect(&state, &ModelStoreViewModel::diskUsageChanged, [this] { ++diskUsage; });
        QObject::connect(&state, &ModelStoreViewModel::installedIDsChanged, [this] { ++installedIDs; });
        QObject::connect(&state, &ModelStoreViewModel::failuresChanged, [this] { ++failures; });
        QObject::connect(&state, &ModelStoreViewModel::noticeChanged, [this] { ++notice; });
    }
    int models = 0;
    int engines = 0;
    int diskUsage = 0;
    int installedIDs = 0;
    int failures = 0;
    int notice = 0;
};

} // namespace

TEST_F(ModelStoreViewModelTest, StartsEmptyAndRefreshBuildsTheCatalogue)
{
    EXPECT_TRUE(state.models().empty());
    EXPECT_TRUE(state.engines().empty());
    EXPECT_EQ(state.diskUsage(), 0);
    EXPECT_EQ(state.notice(), std::nullopt);
    EXPECT_EQ(state.hardwareInfo(), parlane::testing::testMachine()) << "the machine it was given";

    state.refresh();
    // Five manifest models. The engine list puts the system transcriber after the speech models
    // and the system polish engine after the local ones.
    ASSERT_EQ(state.models().size(), 5u);
    std::vector<std::string> ids;
    for (const auto& engine : state.engines()) {
        ids.push_back(engine.id);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{v2ID, v3ID, "apple-speech", localID, "missing.gguf", "../escape.gguf",
                                        "apple-foundation-model"}));
    // Transcription engines are the two speech models plus the system one.
    EXPECT_EQ(state.engines(EngineRole::transcription).size(), 3u);
    EXPECT_EQ(state.engine("nothing"), std::nullopt);
    // The platform reports the system speech engine unavailable here, with its catalogue text.
    const Engine speech = *state.engine("apple-speech");
    ASSERT_TRUE(speech.unavailableReason);
    EXPECT_EQ(state.installState(speech), State::unavailable(*speech.unavailableReason));
    EXPECT_EQ(state.installState(*state.engine(localID)), State::notInstalled());

    // The system polish engine's reason asks for a local model only while none is installed.
    const Engine apple = *state.engine("apple-foundation-model");
    EXPECT_EQ(state.installState(apple),
              State::unavailable("Apple Intelligence doesn't run here: this system has no on-device language model. "
                                 "Download a local model to polish on this computer."));
    // Once any local model is installed, the system polish engine's reason drops the advice to
    // download one.
    state.setInstalledIDs({localID});
    EXPECT_EQ(state.installState(apple),
              State::unavailable("Apple Intelligence doesn't run here: this system has no on-device language model."));
}

TEST_F(ModelStoreViewModelTest, AManifestWithoutModelsGivesNoCatalogue)
{
    // An empty models array and unparseable text both mean no catalogue. refresh must then clear
    // even the engines set beforehand, and it does not add the system engines alone.
    for (const char* document : {"{\"models\": []}", "not json"}) {
        parlane::testing::TempDir otherLibrary;
        parlane::testing::writeFile(otherLibrary.path() / "resources/manifest.json", document);
        ModelRegistry otherRegistry{{otherLibrary.path(), otherLibrary.path() / "Application Support",
                                     otherLibrary.path() / "resources"},
                                    engines};
        ModelDownloadService otherService{otherRegistry, clock};
        ModelStoreViewModel otherState{otherService, nullptr, parlane::testing::testMachine(), clock};
        otherState.setEngines({engineNamed("old", EngineRole::polish)});
        otherState.refresh();
        EXPECT_TRUE(otherState.models().empty()) << document;
        EXPECT_TRUE(otherState.engines().empty()) << document << ": not even the system engines";
    }
}

TEST_F(ModelStoreViewModelTest, InstallStateFollowsItsOrderOfRules)
{
    const Engine unavailable = engineNamed("u", EngineRole::polish, 10, "too small");
    Engine builtIn = engineNamed("b", EngineRole::polish);
    builtIn.isBuiltIn = true;
    Engine local = engineNamed("m", EngineRole::polish, 5000);
    local.model = ManifestModel();
    local.model->id = "m";
    const DownloadProgress midway{"m", 2000, 5000, 100, DownloadPhase::transferring};

    struct Case {
        const char* name;
        Engine engine;
        std::set<std::string> downloading;
        std::map<std::string, DownloadProgress> progress;
        std::set<std::string> installed;
        std::map<std::string, std::string> failures;
        State expected;
    };
    // The order: unavailable beats everything, then built-in, downloading, installed and failed,
    // else not installed. A downloading id without a record gets a zero record with the engine's
    // 5000-byte size. A record without a downloading id is ignored.
    const std::vector<Case> cases{
        {"unavailable while downloading", unavailable, {"u"}, {}, {"u"}, {}, State::unavailable("too small")},
        {"built in whatever the sets hold", builtIn, {"b"}, {}, {"b"}, {{"b", "x"}}, State::builtIn()},
        {"downloading without a record",
         local,
         {"m"},
         {},
         {"m"},
         {{"m", "x"}},
         State::downloading({"m", 0, 5000, 0, DownloadPhase::transferring})},
        {"downloading with its record", local, {"m"}, {{"m", midway}}, {}, {}, State::downloading(midway)},
        {"a record without a download is ignored", local, {}, {{"m", midway}}, {}, {}, State::notInstalled()},
        {"installed beats a failure", local, {}, {}, {"m"}, {{"m", "broke"}}, State::installed()},
        {"failed", local, {}, {}, {}, {{"m", "broke"}}, State::failed("broke")},
        {"nothing", local, {}, {}, {}, {}, State::notInstalled()},
    };
    for (const auto& c : cases) {
        // The helpers write the internal maps directly, so each case sets all four before reading
        // the state.
        setDownloadingIDs(state, c.downloading);
        setDownloadProgress(state, c.progress);
        state.setInstalledIDs(c.installed);
        setFailures(state, c.failures);
        EXPECT_EQ(state.installState(c.engine), c.expected) << c.name;
    }

    // After a delete the old failure shows again.
    writeFile(modelsFolder() / "m", "model");
    state.setInstalledIDs({"m"});
    setFailures(state, {{"m", "broke"}});
    state.deleteModel(local);
    EXPECT_FALSE(fs::exists(modelsFolder() / "m"));
    EXPECT_EQ(state.installState(local), State::failed("broke"));
}

TEST_F(ModelStoreViewModelTest, EqualWritesAreStoredSilently)
{
    Publications published(state);
    Engine a = engineNamed("a", EngineRole::polish);
    a.displayName = "A";
    const Engine b = engineNamed("b", EngineRole::polish);
    state.setEngines({a, b});
    EXPECT_EQ(published.engines, 1);

    // Same ids in the same order: stored, not published.
    Engine renamed = a;
    renamed.displayName = "A, renamed";
    // setEngines publishes only when the sequence of ids changes: a rename is stored silently,
    // while swapping the order publishes.
    state.setEngines({renamed, b});
    EXPECT_EQ(published.engines, 1);
    EXPECT_EQ(state.engines().front().displayName, "A, renamed");
    state.setEngines({b, a});
    EXPECT_EQ(published.engines, 2);

    // The disk figure, the notice and the installed set publish only when their value changes.
    state.setDiskUsage(100);
    state.setDiskUsage(100);
    EXPECT_EQ(published.diskUsage, 1);
    state.setNotice("note");
    state.setNotice("note");
    EXPECT_EQ(published.notice, 1);
    state.setInstalledIDs({"a"});
    state.setInstalledIDs({"a"});
    EXPECT_EQ(published.installedIDs, 1);

    // The model list always publishes, and so does any change in place.
    state.setModels({});
    state.setModels({});
    EXPECT_EQ(published.models, 2);
    // removeFailure publishes even when the id was absent.
    state.removeFailure("absent");
    EXPECT_EQ(published.failures, 1);
}

TEST_F(ModelStoreViewModelTest, InstalledScanTestsEachSpeechVersionAndMeasuresOnlyInstalledBytes)
{
    state.refresh();
    writeFile(modelsFolder() / localID, std::string(10'000, 'm'));
    // A model file whose manifest id can't name a file of the models folder never counts.
    writeFile(library.path() / "Parlane/escape.gguf", "x");
    // Staged and partial copies sit under the staging folder and must be left out of both
    // installed ids and disk usage.
    writeFile(modelsFolder() / ".staging/.partial/missing.gguf", std::string(50'000, 'p'));
    writeFile(modelsFolder() / ".staging/missing.gguf", std::string(50'000, 's'));

    // Without the transcription service's part no speech model is installed.
    parlane::testing::SyntheticParakeetSet::write(
        murmurik::AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2));
    // Without a speech service the v2 set on disk is not seen, so only the local file is
    // installed.
    ModelStoreViewModel withoutSpeech{service, nullptr, parlane::testing::testMachine(), clock};
    withoutSpeech.refresh();
    Started scanned(withoutSpeech.refreshInstalled());
    ASSERT_TRUE(waitUntil([&] { return scanned.ended(); }, "the installed models to be read"));
    scanned.get();
    EXPECT_EQ(withoutSpeech.installedIDs(), (std::set<std::string>{localID}));

    const std::int64_t before = state.diskUsage();
    auto scan = state.refreshInstalled();
    // The ids are stored at once; the folders are measured on a worker, so the figure comes on a later turn.
    EXPECT_EQ(state.installedIDs(), (std::set<std::string>{v2ID, localID}));
    EXPECT_EQ(state.diskUsage(), before);
    Started measured(std::move(scan));
    ASSERT_TRUE(waitUntil([&] { return measured.ended(); }, "the folders to be measured"));
    measured.get();
    // Each speech version is asked once, v2 before v3.
    EXPECT_EQ(presence.asked, (std::vector{AsrModelVersion::v2, AsrModelVersion::v3}));
    EXPECT_EQ(state.installedIDs(), (std::set<std::string>{v2ID, localID}));
    EXPECT_EQ(state.installState(*state.engine(v2ID)), State::installed());
    EXPECT_EQ(state.installState(*state.engine(v3ID)), State::notInstalled());

    const auto staging = modelsFolder() / ".staging";
    const auto v2Folder = murmurik::AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2);
    // Disk usage is the models folder without its staging subfolder, plus the folder of each
    // installed speech version.
    const std::int64_t expected =
        ModelRegistry::folderSize(modelsFolder(), staging) + ModelRegistry::folderSize(v2Folder);
    EXPECT_GE(ModelRegistry::folderSize(v2Folder), 1);
    EXPECT_EQ(state.diskUsage(), expected);
    EXPECT_LT(state.diskUsage(), ModelRegistry::folderSize(modelsFolder()) + ModelRegistry::folderSize(v2Folder))
        << "the staged and partial files count";

    // The v3 set arrives: the next scan finds it and counts its folder.
    parlane::testing::SyntheticParakeetSet::write(
        murmurik::AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3));
    Started rescanned(state.refreshInstalled());
    ASSERT_TRUE(waitUntil([&] { return rescanned.ended(); }, "the v3 set to be found"));
    rescanned.get();
    EXPECT_EQ(state.installedIDs(), (std::set<std::string>{v2ID, v3ID, localID}));
    EXPECT_EQ(state.diskUsage(),
              expected +
                  ModelRegistry::folderSize(murmurik::AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3)));
}

TEST_F(ModelStoreViewModelTest, DeleteRemovesOnlyWhatIsThere)
{
    state.refresh();
    const auto v2Folder = murmurik::AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2);
    parlane::testing::SyntheticParakeetSet::write(v2Folder);
    writeFile(modelsFolder() / localID, "model");
    Started scanned(state.refreshInstalled());
    ASSERT_TRUE(waitUntil([&] { return scanned.ended(); }, "the installed models to be read"));
    scanned.get();
    ASSERT_EQ(state.installedIDs(), (std::set<std::string>{v2ID, localID}));

    // Deleting a speech model removes its whole version folder. Deleting a local model removes its
    // file. Both drop the id.
    state.deleteModel(engineOf(v2ID));
    EXPECT_FALSE(fs::exists(v2Folder));
    EXPECT_EQ(state.installedIDs(), (std::set<std::string>{localID}));
    state.deleteModel(engineOf(localID));
    EXPECT_FALSE(fs::exists(modelsFolder() / localID));
    EXPECT_TRUE(state.installedIDs().empty());

    // Already gone: an error, and the id stays.
    state.setInstalledIDs({v2ID, localID});
    // When the file or folder is already gone, delete throws and the installed ids stay as they
    // were.
    EXPECT_THROW(state.deleteModel(engineOf(v2ID)), fs::filesystem_error);
    EXPECT_THROW(state.deleteModel(engineOf(localID)), fs::filesystem_error);
    EXPECT_EQ(state.installedIDs(), (std::set<std::string>{v2ID, localID}));

    // An id that names no file of the models folder removes nothing.
    writeFile(library.path() / "Parlane/escape.gguf", "kept");
    // The escaping id throws the same error, and the file outside the models folder survives.
    EXPECT_THROW(state.deleteModel(engineOf("../escape.gguf")), fs::filesystem_error);
    EXPECT_EQ(readFile(library.path() / "Parlane/escape.gguf"), "kept");

    // The system engines have no model: delete and download do nothing.
    setFailures(state, {{"apple-speech", "kept"}});
    Publications published(state);
    // System engines own nothing on disk: delete neither throws nor touches their failure, and
    // download starts nothing.
    for (const auto* id : {"apple-speech", "apple-foundation-model"}) {
        EXPECT_NO_THROW(state.deleteModel(engineOf(id)));
        state.download(engineOf(id));
    }
    EXPECT_EQ(published.failures, 0);
    EXPECT_EQ(state.failures().at("apple-speech"), "kept");
    EXPECT_TRUE(state.downloadingIDs().empty());
}

TEST_F(ModelStoreViewModelTest, CancellingASpeechModelRemovesItsFolderOnlyWhileItDownloads)
{
    const auto v3Folder = murmurik::AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3);
    parlane::testing::SyntheticParakeetSet::write(v3Folder);
    Started scanned(state.refreshInstalled());
    ASSERT_TRUE(waitUntil([&] { return scanned.ended(); }, "the installed models to be read"));
    scanned.get();

    // No attempt is stored, so this cancel leaves the installed v3 set in place.
    state.cancelDownload(engineOf(v3ID));
    EXPECT_TRUE(murmurik::AsrModels::modelsExist(v3Folder, AsrModelVersion::v3)) << "an idle install is kept";

    // A stored attempt marks the speech model as downloading. Cancelling then removes its folder,
    // the attempt and the old failure, and the installed id goes on a later turn.
    state.storeSttAttempt(v3ID, platform::Uuid::random());
    state.storeFailure(v3ID, "old");
    state.cancelDownload(engineOf(v3ID));
    EXPECT_FALSE(fs::exists(v3Folder)) << "the partial download goes";
    EXPECT_TRUE(state.sttAttempts().empty());
    EXPECT_TRUE(state.failures().empty());
    ASSERT_TRUE(waitUntil([&] { return !state.installedIDs().contains(v3ID); }, "the v3 model to be uninstalled"));
}

TEST_F(ModelStoreViewModelTest, LocalDownloadGoesFromDownloadingToInstalled)
{
    const Engine engine = engineOf(localID);
    std::vector<DownloadProgress> records;
    QObject::connect(&state, &ModelStoreViewModel::downloadProgressChanged, [&] {
        if (const auto found = state.downloadProgress().find(localID); found != state.downloadProgress().end()) {
            records.push_back(found->second);
        }
    });

    state.download(engine);
    // The second start while the first runs is ignored, which the single server request confirms.
    state.download(engine);
    // Before any response arrives, the record carries the manifest's 123,456 as its total.
    EXPECT_EQ(state.installState(engine), State::downloading({localID, 0, 123'456, 0, DownloadPhase::transferring}));
    EXPECT_TRUE(state.downloadTasks().contains(localID));
    settle();
    ASSERT_TRUE(
        waitUntil([&] { return state.installState(engine) == State::installed(); }, "the engine to be installed"));

    EXPECT_EQ(server.requests().size(), 1u) << "two starts in a row make one transfer";
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front().bytesWritten, 0);
    // The last record has the real 300,000 of 300,000 in the preparing phase. The progress map is
    // empty once installed.
    EXPECT_EQ(records.back(), (DownloadProgress{localID, 300'000, 300'000, 0, DownloadPhase::preparing}));
    EXPECT_TRUE(state.downloadProgress().empty());
    EXPECT_EQ(readFile(modelsFolder() / localID), body);
    EXPECT_GE(state.diskUsage(), 300'000);
}

TEST_F(ModelStoreViewModelTest, FailedDownloadKeepsItsMessageUntilTheNextStartOrCancel)
{
    const Engine engine = engineOf("missing.gguf");
    const std::string refused = "The server refused the download (HTTP 404).";
    state.download(engine);
    settle();
    EXPECT_EQ(state.installState(engine), State::failed(refused));
    EXPECT_TRUE(state.downloadProgress().empty());

    // A new start clears the old failure at once, before its request ends.
    state.download(engine);
    EXPECT_TRUE(state.failures().empty()) << "cleared at once";
    EXPECT_EQ(state.installState(engine).kind, State::Kind::downloading);
    settle();
    EXPECT_EQ(state.installState(engine), State::failed(refused));

    // Cancel clears the failure without sending a request, so the server saw exactly the two
    // attempts.
    state.cancelDownload(engine);
    EXPECT_EQ(state.installState(engine), State::notInstalled());
    EXPECT_EQ(server.requests().size(), 2u);

    // An id that can't name a file of the models folder ends with the service's one failure.
    const Engine escaping = engineOf("../escape.gguf");
    // The service refuses the escaping id and writes nothing outside the models folder.
    state.download(escaping);
    settle();
    EXPECT_EQ(state.installState(escaping), State::failed("This model's id can't name a file in the models folder."));
    EXPECT_FALSE(fs::exists(library.path() / "Parlane/escape.gguf"));
}

TEST_F(ModelStoreViewModelTest, RetryStartsAtOnceOrAfterTheOldTaskOrItsTimeLimit)
{
    const Engine engine = engineOf(localID);
    state.retryDownload(engine);
    EXPECT_TRUE(state.downloadingIDs().contains(localID)) << "no task in flight: at once";
    settle();
    ASSERT_TRUE(
        waitUntil([&] { return state.installState(engine) == State::installed(); }, "the engine to be installed"));

    // An old task that never ends holds the new download back for 10 s of the state's clock.
    HeldTask old;
    // A stored task that never ends makes retry wait up to 10 seconds of the ManualClock. At 9.9 s
    // nothing has started; at 10.0 s the download begins.
    state.storeDownloadTask(localID, old.start());
    state.retryDownload(engine);
    platform::drainMainQueue();
    EXPECT_FALSE(state.downloadingIDs().contains(localID));
    clock.advance(9.9);
    EXPECT_FALSE(state.downloadingIDs().contains(localID));
    clock.advance(0.1);
    EXPECT_TRUE(state.downloadingIDs().contains(localID));
    settle();
    EXPECT_EQ(server.requests().size(), 2u);
    // Releasing the held task lets its coroutine end before the fixture is torn down.
    old.release->resume();
    platform::drainMainQueue();
}

TEST_F(ModelStoreViewModelTest, RetryResumesTheBytesSoFarAndCancelForgetsThem)
{
    const Engine engine = engineOf(localID);

    // After a dropped connection.
    dropNext = true;
    state.download(engine);
    settle();
    ASSERT_EQ(state.installState(engine), State::failed(droppedMessage));
    state.retryDownload(engine);
    EXPECT_TRUE(state.failures().empty());
    settle();
    ASSERT_TRUE(
        waitUntil([&] { return state.installState(engine) == State::installed(); }, "the engine to be installed"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=120000-");
    EXPECT_EQ(readFile(modelsFolder() / localID), body);

    // While a transfer runs.
    server.clearRequests();
    fs::remove(modelsFolder() / localID);
    startHeldDownload(engine);
    // Retrying a running transfer stops it and starts a second request that resumes from the bytes
    // already on disk.
    state.retryDownload(engine);
    // The new request comes once the stopped transfer has ended; the held bytes must not reach that one first.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }, "the second request"));
    gate.set(true, false);
    settle();
    ASSERT_TRUE(
        waitUntil([&] { return state.installState(engine) == State::installed(); }, "the engine to be installed"));
    requests = server.requests();
    EXPECT_EQ(requests[1].header("Range"), "bytes=120000-");
    EXPECT_EQ(readFile(modelsFolder() / localID), body);

    // The user's cancel forgets the bytes: the next download starts from byte 0.
    server.clearRequests();
    dropNext = true;
    state.download(engine);
    settle();
    ASSERT_EQ(state.failures().at(localID), droppedMessage);
    // Cancel deletes the partial file, so the next download sends no Range header and starts from
    // byte 0.
    state.cancelDownload(engine);
    EXPECT_FALSE(fs::exists(service.partialFile(localID)));
    state.download(engine);
    settle();
    requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].has("Range"));
    EXPECT_EQ(state.installState(engine), State::installed());
}

TEST_F(ModelStoreViewModelTest, APolishDownloadThatFallsSilentShowsStalledThenGoesOn)
{
    const Engine engine = engineOf(localID);
    startHeldDownload(engine);
    auto phase = [&] { return state.installState(engine).progress.phase; };
    // Just under the stall threshold, the phase is still transferring.
    clock.advance(stallThresholdSeconds - 0.1);
    EXPECT_EQ(phase(), DownloadPhase::transferring);
    // The last piece may have been noted an instant after the clock moved: at most one more quiet time.
    for (double step : {0.1, double(stallThresholdSeconds)}) {
        if (phase() != DownloadPhase::stalled) {
            clock.advance(step);
        }
    }
    // Stalled keeps the 120,000 bytes received and the 300,000 total. Opening the gate then lets
    // the same download finish with no failure.
    EXPECT_EQ(state.installState(engine), State::downloading({localID, 120'000, 300'000, 0, DownloadPhase::stalled}));

    gate.set(true, false);
    settle();
    EXPECT_EQ(state.installState(engine), State::installed());
    EXPECT_TRUE(state.failures().empty());
}

TEST_F(ModelStoreViewModelTest, CancelThenDownloadAtOnceKeepsTheNewDownload)
{
    const Engine engine = engineOf(localID);
    startHeldDownload(engine);
    state.cancelDownload(engine);
    EXPECT_EQ(state.installState(engine), State::notInstalled());
    // Starting again right after a cancel must survive the old reader's late end. The new request
    // has no Range because cancel dropped the partial bytes.
    state.download(engine);
    // The cancelled reader ends on a later turn; it must leave the new download's entries alone.
    platform::drainMainQueue();
    EXPECT_TRUE(state.downloadingIDs().contains(localID));
    EXPECT_TRUE(state.downloadTasks().contains(localID));
    gate.set(true, false);
    settle();
    EXPECT_EQ(state.installState(engine), State::installed());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].has("Range"));
    EXPECT_EQ(readFile(modelsFolder() / localID), body);
}
