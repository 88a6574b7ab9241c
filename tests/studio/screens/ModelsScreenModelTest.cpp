/*
 * Tests ModelsScreenModel against the ModelsFixture world: a manifest-driven catalogue, a loopback
 * download server and a models folder on disk. Each test writes the catalogue; make() then builds
 * a fresh screen model and waits for prepare(). Actions that start async work are awaited through
 * settleTasks or settleDownloads before rows, buttons, preferences and the store's notice are
 * checked. Store fields such as downloading ids, progress and failures are set directly, which
 * puts an engine in each state without a real download.
 */
#include "app/AppNotifications.h"
#include "catalog/DownloadPhase.h"
#include "platform/async/NotificationCenter.h"
#include "studio/screens/ModelsFixture.h"
#include "studio/screens/ModelsScreenModel.h"
#include "support/Started.h"
#include "support/WaitUntil.h"
#include "support/catalog/ModelStoreFields.h"

#include <gtest/gtest.h>

#include <memory>

namespace parlane {
namespace {

using parlane::testing::setDownloadingIDs;
using parlane::testing::setDownloadProgress;
using parlane::testing::setFailures;
using namespace parlane::testing;
using Button = ModelsScreenModel::Button;
using Badge = ModelsScreenModel::Badge;
using Action = ModelsScreenModel::Action;

// Button values reused across expectations. Equality compares every field, so a change in any flag
// or action breaks these.
const Button cancelButton{"Cancel", false, true, false, Action::cancel};
const Button usePolish{"Use for polishing", true, false, false, Action::use};
const Button inUse{"In use", false, false, true, Action::none};
const Button removeButton{"Remove", false, true, false, Action::remove};

class ModelsScreenModelTest : public ModelsFixture {
protected:
    // Replaces any previous screen model, so each call is a new showing that re-runs prepare() and
    // reads the preferences afresh.
    ModelsScreenModel& make()
    {
        model = std::make_unique<ModelsScreenModel>(context(), store, services());
        Started prepared(model->prepare());
        // prepare() loads the settings; preferences() below is usable only after this has ended.
        EXPECT_TRUE(waitUntil([&] { return prepared.ended(); }, "the screen to prepare"));
        prepared.get();
        return *model;
    }

    void settleTasks()
    {
        Started settled(model->settleTasks());
        ASSERT_TRUE(waitUntil([&] { return settled.ended(); }, "the screen's tasks to settle"));
        settled.get();
    }
    // Waits until no download is in flight, then scans as its closing step does.
    void settleDownloads()
    {
        // Both the id set and the task list must be empty; the scan that follows updates the
        // installed set before the test inspects states.
        ASSERT_TRUE(waitUntil([&] { return store.downloadingIDs().empty() && store.downloadTasks().empty(); },
                              "the downloads to end"));
        Started scanned(store.refreshInstalled());
        ASSERT_TRUE(waitUntil([&] { return scanned.ended(); }, "the closing scan"));
        scanned.get();
    }
    // Needs make() to have run, since it dereferences the screen model and its loaded preferences.
    UserPreferences& preferences() const { return *model->settings().preferences(); }

    std::unique_ptr<ModelsScreenModel> model;
};

TEST_F(ModelsScreenModelTest, AnEmptyManifestLeavesNothingToShow)
{
    catalogue({});
    make();
    EXPECT_EQ(model->countText(), "0 TOTAL");
    EXPECT_FALSE(model->selectedEngine());
    EXPECT_FALSE(model->selectedID());
    ASSERT_TRUE(model->settings().preferences()) << "the appearance task loads the preferences";
}

TEST_F(ModelsScreenModelTest, TheFirstShowingPicksTheTranscriptionEngineInUseElseTheFirst)
{
    catalogue({speech("stt-a", "A"), speech("stt-b", "B"), served("q", "Q")});
    make();
    EXPECT_EQ(model->selectedID(), "stt-a") << "nothing chosen: the first engine";
    // Two speech models, one polish model and the two system engines make 5.
    EXPECT_EQ(model->countText(), "5 TOTAL") << "both system engines count";

    // The next showing (a new screen) finds the engine in use.
    preferences().setSelectedSTTModelID("stt-b");
    make();
    // The new screen reads the preference during prepare().
    EXPECT_EQ(model->selectedID(), "stt-b");

    // A selection already made stays; one that names no engine shows the first.
    model->select(engine("q"));
    // prepare() on the same screen keeps the current selection instead of picking again.
    Started prepared(model->prepare());
    ASSERT_TRUE(waitUntil([&] { return prepared.ended(); }, "the screen to prepare again"));
    prepared.get();
    EXPECT_EQ(model->selectedID(), "q");
    Engine gone = engine("q");
    gone.id = "gone";
    // Selecting an engine that is not in the catalogue falls back to the first engine.
    model->select(gone);
    EXPECT_EQ(model->selectedEngine()->id, "stt-a");
    EXPECT_TRUE(model->isSelected(engine("stt-a")));
}

TEST_F(ModelsScreenModelTest, EachStateHasItsMetaBadgeButtonsAndStatus)
{
    catalogue({served("q", "Q")});
    // Apple speech is unavailable and Apple Intelligence is available, so the two system engines
    // cover the unavailable and built-in cases.
    scriptAvailability(false, true);
    make();
    const Engine q = engine("q");
    const Engine apple = engine("apple-foundation-model");
    const Engine speechBuiltIn = engine("apple-speech");

    struct Case {
        const char* name;
        std::function<void()> script;
        Engine engine;
        std::string meta;
        std::optional<Badge> badge;
        std::vector<Button> buttons;
        std::string status;
    };
    const auto downloading = [&](DownloadProgress progress) {
        // progress is copied into the returned script, since the outer lambda's parameter no
        // longer exists when the case runs.
        return [&, progress] {
            setDownloadingIDs(store, {"q"});
            setDownloadProgress(store, {{"q", progress}});
        };
    };
    // Percentages truncate and clamp: 459 of 1000 shows 45%, a total of 0 shows 0%, and 2000 of
    // 1000 shows 100%. A stall's Retry carries retryStalled, while a failure's Retry starts a
    // plain download.
    const std::vector<Case> cases{
        {"not installed", [] {}, q, "200 KB · GGUF · not installed", std::nullopt,
         {{"Download 200 KB", true, false, false, Action::download}}, "Not installed"},
        {"before the first report", [&] { setDownloadingIDs(store, {"q"}); }, q, "200 KB · GGUF", Badge{"0%", true},
         {cancelButton, {"Downloading…", false, false, true}}, "Downloading"},
        {"45.9 per cent", downloading({"q", 459, 1000, 10, DownloadPhase::transferring}), q, "200 KB · GGUF",
         Badge{"45%", true}, {cancelButton, {"Downloading…", false, false, true}}, "Downloading"},
        {"a total of 0", downloading({"q", 459, 0, 10, DownloadPhase::transferring}), q, "200 KB · GGUF",
         Badge{"0%", true}, {cancelButton, {"Downloading…", false, false, true}}, "Downloading"},
        {"more than the total", downloading({"q", 2000, 1000, 10, DownloadPhase::transferring}), q, "200 KB · GGUF",
         Badge{"100%", true}, {cancelButton, {"Downloading…", false, false, true}}, "Downloading"},
        {"preparing", downloading({"q", 990, 1000, 0, DownloadPhase::preparing}), q, "200 KB · GGUF",
         Badge{"PREPARING", true}, {cancelButton, {"Preparing…", false, false, true}}, "Preparing"},
        {"stalled", downloading({"q", 500, 1000, 0, DownloadPhase::stalled}), q, "200 KB · GGUF",
         Badge{"STALLED", false}, {cancelButton, {"Retry", true, false, false, Action::retryStalled}}, "Stalled"},
        {"failed", [&] { setFailures(store, {{"q", "broke"}}); }, q, "200 KB · GGUF · download failed", std::nullopt,
         {{"Retry", true, false, false, Action::download}}, "Download failed"},
        {"installed", [&] { store.setInstalledIDs({"q"}); }, q, "200 KB · GGUF", std::nullopt,
         {removeButton, usePolish}, "Installed"},
        {"installed and in use",
         [&] {
             store.setInstalledIDs({"q"});
             preferences().setSelectedPolishModelID("q");
         },
         q, "200 KB · GGUF", Badge{"IN USE", false}, {removeButton, inUse}, "In use"},
        {"built in", [] {}, apple, "— · SYSTEM", Badge{"BUILT-IN", true}, {usePolish}, "Built-in"},
        {"built in and in use", [&] { preferences().setPolishProvider("apple"); }, apple, "— · SYSTEM",
         Badge{"IN USE", false}, {inUse}, "In use"},
        {"unavailable", [] {}, speechBuiltIn, "— · SYSTEM · unavailable", std::nullopt,
         {{"Unavailable", false, false, true}}, "Unavailable"},
    };
    for (const Case& c : cases) {
        // Every case starts from a clean store and default polish preferences, so no state carries
        // into the next case.
        setDownloadingIDs(store, {});
        setDownloadProgress(store, {});
        setFailures(store, {});
        store.setInstalledIDs({});
        preferences().setSelectedPolishModelID(std::nullopt);
        preferences().setPolishProvider("local");
        c.script();
        EXPECT_EQ(model->rowMeta(c.engine), c.meta) << c.name;
        EXPECT_EQ(model->rowBadge(c.engine), c.badge) << c.name;
        EXPECT_EQ(model->stateButtons(c.engine), c.buttons) << c.name;
        EXPECT_EQ(model->statusText(c.engine), c.status) << c.name;
        // The crumb always ends with the status text.
        EXPECT_EQ(model->crumb(c.engine).back(), c.status) << c.name;
    }
    setDownloadingIDs(store, {});
    // Crumb order is role, format, size, status.
    EXPECT_EQ(model->crumb(q), (std::vector<std::string>{"Polish", "GGUF", "200 KB", "Not installed"}));
    EXPECT_EQ(ModelsScreenModel::stats(q).front(), (std::pair<std::string, std::string>{"SIZE", "200 KB"}));
    EXPECT_EQ(ModelsScreenModel::roleTitle(EngineRole::normalization), "Normalization");
}

TEST_F(ModelsScreenModelTest, ANormalizationEngineIsNeverInUseAndHasNoUseButton)
{
    catalogue({served("q", "Q")});
    Engine normalizer = engine("q");
    // A normalization engine is made from q's engine and inserted ahead of the catalogue.
    normalizer.id = "s1-mini-q4km";
    normalizer.role = EngineRole::normalization;
    auto engines = store.engines();
    engines.insert(engines.begin(), normalizer);
    store.setEngines(engines);
    make();
    store.setInstalledIDs({"s1-mini-q4km"});
    model->select(normalizer);
    EXPECT_EQ(model->selectedEngine()->id, "s1-mini-q4km");
    // Even when installed, it offers no setup and no use, only Remove.
    EXPECT_FALSE(model->offersSetup(normalizer));
    EXPECT_FALSE(model->isInUse(normalizer));
    EXPECT_EQ(model->stateButtons(normalizer), (std::vector<Button>{removeButton}));
    EXPECT_EQ(model->statusText(normalizer), "Installed");
    // q, the normalizer and the two system engines make 4.
    EXPECT_EQ(model->countText(), "4 TOTAL") << "normalization engines count too";
}

TEST_F(ModelsScreenModelTest, DownloadsRunOverTheServerFromStartToInstalledOrFailed)
{
    catalogue({served("q", "Q"), refused("gone", "Gone")});
    make();
    const Engine q = engine("q");
    // The buttons change at once, before any transfer has run.
    model->perform(Action::download, q);
    EXPECT_EQ(model->stateButtons(q), (std::vector<Button>{cancelButton, {"Downloading…", false, false, true}}));
    EXPECT_EQ(model->statusText(q), "Downloading");
    settleDownloads();
    // The install state is polled after the scan rather than read once.
    ASSERT_TRUE(waitUntil([&] { return model->state(q).kind == EngineInstallState::Kind::installed; },
                          "the model to be installed"));
    EXPECT_EQ(model->stateButtons(q), (std::vector<Button>{removeButton, usePolish}));
    EXPECT_EQ(model->rowMeta(q), "200 KB · GGUF");

    const Engine gone = engine("gone");
    model->perform(Action::download, gone);
    settleDownloads();
    // 2.5 GB is the refused model's manifest size; the failure shows in the meta, and its text
    // carries the HTTP status.
    EXPECT_EQ(model->rowMeta(gone), "2.5 GB · GGUF · download failed");
    EXPECT_EQ(model->stateButtons(gone), (std::vector<Button>{{"Retry", true, false, false, Action::download}}));
    EXPECT_EQ(model->state(gone).text, "The server refused the download (HTTP 404).");

    // Cancel forgets the failure: the engine can be downloaded again.
    model->perform(Action::cancel, gone);
    EXPECT_EQ(model->statusText(gone), "Not installed");
}

TEST_F(ModelsScreenModelTest, UseWritesTheRoleIntoThePreferences)
{
    catalogue({speech("stt", "S"), served("q", "Q")});
    scriptAvailability(false, true);
    make();
    install("q");
    store.setNotice("old");
    // As after a first start skipped with no model to polish with.
    preferences().setPolishEnabled(false);

    // use() clears the notice synchronously; the preference writes happen in a task, hence
    // settleTasks before reading them.
    model->use(engine("q"));
    EXPECT_EQ(store.notice(), std::nullopt) << "a use clears the notice at once";
    settleTasks();
    EXPECT_EQ(preferences().polishProvider(), "local");
    EXPECT_EQ(preferences().selectedPolishModelID(), "q");
    EXPECT_TRUE(preferences().polishEnabled()) << "choosing a model for polishing turns polishing on";
    EXPECT_TRUE(model->isInUse(engine("q")));
    EXPECT_EQ(model->rowBadge(engine("q")), (Badge{"IN USE", false}));

    // Choosing the built-in engine switches the provider, so q stops being in use.
    model->use(engine("apple-foundation-model"));
    settleTasks();
    EXPECT_EQ(preferences().polishProvider(), "apple");
    EXPECT_FALSE(model->isInUse(engine("q")));
    EXPECT_TRUE(model->isInUse(engine("apple-foundation-model")));

    preferences().setPolishEnabled(false);
    model->use(engine("apple-foundation-model"));
    settleTasks();
    EXPECT_TRUE(preferences().polishEnabled()) << "the built-in polish engine turns it on too";

    preferences().setPolishEnabled(false);
    // Polishing was switched off first, to show that a transcription engine leaves it off.
    model->use(engine("stt"));
    settleTasks();
    EXPECT_EQ(preferences().sttProvider(), "local");
    EXPECT_EQ(preferences().selectedSTTModelID(), "stt");
    EXPECT_FALSE(preferences().polishEnabled()) << "a transcription engine leaves polishing alone";
}

TEST_F(ModelsScreenModelTest, RemovingTheEngineInUseHandsItsRoleOn)
{
    struct Case {
        const char* name;
        bool appleIntelligence;
        bool inUse;
        std::vector<std::string> alsoInstalled;
        std::optional<std::string> provider;
        std::optional<std::string> polishModel;
        std::optional<std::string> notice;
    };
    const std::string nothing = "Q was handling polish and this computer has nothing to fall back to. Download another "
                                "model to get it working again.";
    // Fallback order: a usable built-in engine first, then another installed engine; otherwise the
    // model id is cleared and the notice says nothing is left. When the removed engine wasn't in
    // use, the preferences stay as they were and no notice is set.
    const std::vector<Case> cases{
        {"not in use", true, false, {}, "local", "other", std::nullopt},
        {"the built-in engine wins over an earlier installed one", true, true, {"early"}, "apple", "q",
         "Q was handling polish, so Apple Intelligence has taken over."},
        {"an installed engine when no built-in one is usable", false, true, {"early"}, "local", "early",
         "Q was handling polish, so Early has taken over."},
        {"nothing to fall back to", false, true, {}, "local", std::nullopt, nothing},
    };
    catalogue({speech("stt", "P"), served("early", "Early"), served("q", "Q")});
    // Each case builds a fresh screen after scripting availability, so the fallback sees that
    // case's engines.
    for (const Case& c : cases) {
        scriptAvailability(false, c.appleIntelligence);
        make();
        for (const auto& id : c.alsoInstalled)
            install(id);
        install("q");
        preferences().setPolishProvider("local");
        preferences().setSelectedPolishModelID(c.inUse ? "q" : "other");
        // A stale notice that remove() must clear before its task runs.
        store.setNotice("old");

        model->remove(engine("q"));
        EXPECT_EQ(store.notice(), std::nullopt) << c.name << ": cleared before the task";
        settleTasks();
        EXPECT_FALSE(std::filesystem::exists(registry.modelsDirectory() / "q")) << c.name;
        EXPECT_EQ(preferences().polishProvider(), c.provider) << c.name;
        EXPECT_EQ(preferences().selectedPolishModelID(), c.polishModel) << c.name;
        EXPECT_EQ(store.notice(), c.notice) << c.name;
        EXPECT_EQ(model->statusText(engine("q")), "Not installed") << c.name;
        // Extra installs are deleted so the next case starts with only what it installs itself; q
        // was already deleted by the removal.
        for (const auto& id : c.alsoInstalled)
            std::filesystem::remove(registry.modelsDirectory() / id);
    }

    // Any row tap clears the notice.
    model->select(engine("early"));
    EXPECT_EQ(store.notice(), std::nullopt);

    // Transcription with nothing to fall back to clears the model id.
    preferences().setSelectedSTTModelID("stt");
    // reassignRole is called directly on the transcription engine; with nothing to fall back to,
    // it sets the id to an empty string, not to no value.
    Started reassigned(model->reassignRole(engine("stt")));
    ASSERT_TRUE(waitUntil([&] { return reassigned.ended(); }, "the role to be reassigned"));
    reassigned.get();
    EXPECT_EQ(preferences().selectedSTTModelID(), "");
    EXPECT_EQ(store.notice(), "P was handling transcription and this computer has nothing to fall back to. Download "
                              "another model to get it working again.");
}

TEST_F(ModelsScreenModelTest, ARefusedRemovalIsKeptAsTheEnginesFailureAndTheModelStaysInstalled)
{
    catalogue({served("q", "Q")});
    make();
    install("q");
    preferences().setSelectedPolishModelID("q");
    store.setNotice("kept");
    {
        // remove() is started while the folder refuses writes.
        RefusingFolder readOnly(registry.modelsDirectory());
        ASSERT_TRUE(readOnly.refuses());
        model->remove(engine("q"));
    }
    settleTasks();
    ASSERT_TRUE(store.failures().contains("q"));
    // The failure text is the fixed prefix followed by a non-empty reason.
    EXPECT_TRUE(store.failures().at("q").starts_with("Couldn't remove this model: ")) << store.failures().at("q");
    EXPECT_GT(store.failures().at("q").size(), std::string("Couldn't remove this model: ").size());
    // The model stays installed and in use, and the preference and notice are untouched.
    EXPECT_EQ(model->statusText(engine("q")), "In use");
    EXPECT_EQ(model->state(engine("q")).kind, EngineInstallState::Kind::installed);
    EXPECT_EQ(preferences().selectedPolishModelID(), "q");
    EXPECT_EQ(store.notice(), "kept") << "nothing else happens";
}

TEST_F(ModelsScreenModelTest, LinksPostTheirNotificationsAndRevealTheModelsFolder)
{
    catalogue({speech("stt", "S")});
    make();
    QStringList posted;
    // Records every posted onboarding notification by name.
    auto onboarding = platform::NotificationCenter::defaultCenter().addObserver(
        kOpenOnboarding, [&](const platform::Notification& n) { posted << QString::fromStdString(n.name); });
    model->openOnboarding();
    EXPECT_EQ(posted, QStringList{"parlane.openOnboarding"});
    model->revealModelsFolder();
    // The reveal service is handed the models folder itself.
    EXPECT_EQ(revealed, (std::vector{registry.modelsDirectory()}));
    EXPECT_EQ(store.notice(), std::nullopt);

    // Without a file manager the folder's place is said instead.
    fileManager = false;
    // The fixture's reveal calls failed() when fileManager is false, and the screen turns that
    // into a notice naming the folder's path.
    model->revealModelsFolder();
    EXPECT_EQ(store.notice(), "No file manager could be started to show the models folder. It is at " +
                                  registry.modelsDirectory().string() + ".");
}

} // namespace
} // namespace parlane
