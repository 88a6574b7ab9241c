/*
 * Exercises ModelRegistry over a temporary folder tree: manifest loading and retry, moving models
 * out of the legacy support folder, id checks for installed paths, and folder sizing. It also
 * covers how the registry, currentPolishEngineAvailability, StyleEngineOption and
 * currentTranscriptionEngine decide what runs on a given SystemEngines. Some tests then replace
 * members of engines to simulate a platform that has a system language model, the coreml runtime
 * or a transcriber.
 */
#include "catalog/CurrentAvailability.h"
#include "catalog/ModelRegistry.h"
#include "catalog/StyleEngineOption.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"

#include "ManifestFixture.h"
#include "support/FileFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::testing::readFile;
using parlane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

class ModelRegistryTest : public ::testing::Test {
protected:
    // This platform's, unless a test stands in for another.
    SystemEngines engines;
    parlane::testing::TempDir dir;
    // Locations are the library, support and resources roots in that order. The two paths below
    // are where the tests expect the models folder and the legacy folder.
    ModelRegistry::Locations locations{dir / "Library", dir / "Library/Application Support", dir / "resources"};
    fs::path modelsFolder = dir / "Library/Parlane/Models";
    fs::path oldFolder = dir / "Library/Application Support/Parlane/Models";
};

} // namespace

TEST_F(ModelRegistryTest, ManifestLookupsAndRetryAfterFailure)
{
    // Before any manifest file exists, lookups give empty answers instead of failing.
    ModelRegistry registry(locations, engines);
    EXPECT_TRUE(registry.models().empty());
    EXPECT_EQ(registry.displayName("a"), std::nullopt);
    EXPECT_FALSE(registry.usesThinkingPrefill("a"));

    // A broken manifest is refused and read again on the next call.
    auto broken = parlane::testing::manifestModel("a");
    // Without a required key the file is refused, so models() stays empty. The registry must not
    // cache that failure, because the valid file written next is picked up.
    broken.erase("usesThinkingPrefill");
    parlane::testing::writeManifest(locations.resources, {broken});
    EXPECT_TRUE(registry.models().empty());

    auto second = parlane::testing::manifestModel("a");
    second["displayName"] = "Second";
    second["usesThinkingPrefill"] = false;
    // Both entries with id a are kept in models(), but the id lookups answer from the first, so
    // usesThinkingPrefill is the fixture's true, not the second's false.
    parlane::testing::writeManifest(locations.resources, {parlane::testing::manifestModel("a"), second});
    EXPECT_EQ(registry.models().size(), 2u);
    EXPECT_EQ(registry.displayName("a"), "Model a");
    EXPECT_TRUE(registry.usesThinkingPrefill("a"));
    EXPECT_EQ(registry.displayName("b"), std::nullopt);

    // Once loaded, the file is not read again.
    fs::remove(locations.resources / "manifest.json");
    EXPECT_EQ(registry.models().size(), 2u);
}

TEST_F(ModelRegistryTest, LegacyFolderMovesWithoutOverwriting)
{
    // The old folder holds A and B and the new one already holds B. The move must bring A over and
    // leave the new B in place rather than overwrite it with the old one.
    writeFile(oldFolder / "A", "old A");
    writeFile(oldFolder / "B", "old B");
    writeFile(modelsFolder / "B", "new B");
    ModelRegistry registry(locations, engines);
    // By the time modelsDirectory() is read, the move has already happened.
    EXPECT_EQ(registry.modelsDirectory(), modelsFolder);

    EXPECT_EQ(readFile(modelsFolder / "A"), "old A");
    EXPECT_EQ(readFile(modelsFolder / "B"), "new B");
    // The old B is still there, so the old folder stays.
    EXPECT_TRUE(fs::exists(oldFolder / "B"));
    EXPECT_FALSE(fs::exists(oldFolder / "A"));

    // With everything moved the old folder goes.
    parlane::testing::TempDir other;
    // A second tree where the only legacy file has no clash, so after the move the whole legacy
    // folder is expected to be gone.
    ModelRegistry::Locations clean{other / "Library", other / "Support", other / "resources"};
    writeFile(other / "Support/Parlane/Models/C", "x");
    ModelRegistry second(clean, engines);
    EXPECT_TRUE(fs::exists(second.modelsDirectory() / "C"));
    EXPECT_FALSE(fs::exists(other / "Support/Parlane/Models"));
}

TEST_F(ModelRegistryTest, StagingAndInstalledPaths)
{
    ModelRegistry registry(locations, engines);
    // Asking for the staging directory leaves it existing on disk.
    EXPECT_EQ(registry.stagingDirectory(), modelsFolder / ".staging");
    EXPECT_TRUE(fs::is_directory(modelsFolder / ".staging"));

    writeFile(modelsFolder / "m", "x");
    // A file one level above the models folder, so the ../x id below would find a real file if ids
    // were joined without checks.
    writeFile(dir / "Library/Parlane/x", "x");
    EXPECT_TRUE(registry.isInstalled("m"));
    EXPECT_EQ(registry.installedPath("m"), modelsFolder / "m");
    // Empty, dot, parent, the staging folder, path separators and hidden names are all refused. An
    // id can only name a plain entry of the models folder, never a path out of it.
    for (const char* id : {"", ".", "..", ".staging", "../x", "a/b", ".hidden"}) {
        EXPECT_FALSE(registry.isInstalled(id)) << id;
        EXPECT_EQ(registry.installedPath(id), std::nullopt) << id;
    }
    EXPECT_FALSE(registry.isInstalled("missing"));
}

TEST_F(ModelRegistryTest, RetiredFilesAreListedAndKept)
{
    // Two of the three names count as retired. The listing only reports them, in name order, and
    // leaves the files on disk. A missing folder gives an empty list rather than an error.
    writeFile(modelsFolder / "s1-mini-q4km", "x");
    writeFile(modelsFolder / "qwen3-1.7b-q8", "x");
    writeFile(modelsFolder / "qwen3-1.7b-q4km", "x");
    EXPECT_EQ(ModelRegistry::retiredModelFiles(modelsFolder),
              (std::vector<fs::path>{modelsFolder / "qwen3-1.7b-q8", modelsFolder / "s1-mini-q4km"}));
    EXPECT_TRUE(fs::exists(modelsFolder / "qwen3-1.7b-q8"));
    EXPECT_TRUE(fs::exists(modelsFolder / "s1-mini-q4km"));
    EXPECT_TRUE(ModelRegistry::retiredModelFiles(dir / "nowhere").empty());
}

TEST_F(ModelRegistryTest, FolderSize)
{
    // The hidden file counts toward the size. The optional second argument leaves out the staging
    // subfolder. A missing folder measures zero.
    writeFile(modelsFolder / "a", std::string(5000, 'a'));
    writeFile(modelsFolder / ".hidden", std::string(5000, 'h'));
    writeFile(modelsFolder / ".staging/partial", std::string(50000, 'p'));
    const auto all = ModelRegistry::folderSize(modelsFolder);
    const auto withoutStaging = ModelRegistry::folderSize(modelsFolder, modelsFolder / ".staging");
    EXPECT_GE(withoutStaging, 10000);
    EXPECT_LT(withoutStaging, 50000);
    EXPECT_GE(all, withoutStaging + 50000);
    EXPECT_EQ(ModelRegistry::folderSize(dir / "missing"), 0);
}

TEST_F(ModelRegistryTest, AvailabilityAndEngineOptions)
{
    // Two polish models, one speech model with role stt, and one polish model whose id escapes the
    // models folder.
    parlane::testing::writeManifest(locations.resources,
                                    {parlane::testing::manifestModel("p1"),
                                     parlane::testing::manifestModel("stt1", "stt"),
                                     parlane::testing::manifestModel("p2"), parlane::testing::manifestModel("../x")});
    ModelRegistry registry(locations, engines);
    writeFile(modelsFolder / "p2", "x");
    writeFile(modelsFolder / "stt1", "x");
    // This file is where ../x would point, so listing ../x as installed would mean an id escaped
    // the models folder.
    writeFile(dir / "Library/Parlane/x", "x");

    const auto availability = currentPolishEngineAvailability(registry);
    EXPECT_FALSE(availability.appleIntelligence);
    // The speech model is installed but is no polish engine, so only p2 counts.
    EXPECT_EQ(availability.installedLocalModelIDs, (std::set<std::string>{"p2"}));

    const auto options = StyleEngineOption::options(availability, registry);
    std::vector<std::string> ids;
    for (const auto& option : options) {
        ids.push_back(option.id());
    }
    // The app default and the system engine come first. Then every polish model follows in
    // manifest order, installed or not, including the escaping id. The speech model is left out.
    EXPECT_EQ(ids, (std::vector<std::string>{"app-default", "apple", "local:p1", "local:p2", "local:../x"}));
    const std::string notDownloaded =
        "This model isn't downloaded. Until it is, this style is polished by the app's engine.";
    EXPECT_EQ(options[0].label, "App default");
    EXPECT_FALSE(options[0].unavailableNote);
    EXPECT_EQ(options[1].unavailableNote,
              "Apple Intelligence doesn't run here: this system has no on-device language "
              "model. This style is polished by the app's engine instead.");
    EXPECT_FALSE(options[1].runsHere);
    EXPECT_EQ(options[2].label, "Model p1");
    EXPECT_EQ(options[2].unavailableNote, notDownloaded);
    // A model that is only not downloaded still counts as able to run here, unlike the system
    // engine, which needs a platform feature.
    EXPECT_TRUE(options[2].runsHere) << "a model not downloaded yet runs once it is";
    EXPECT_FALSE(options[3].unavailableNote);
    EXPECT_EQ(options[4].unavailableNote, notDownloaded);

    // A system whose on-device model is ready.
    engines.languageModel = std::make_shared<platform::ScriptedLanguageModel>();
    const auto withApple = currentPolishEngineAvailability(registry);
    EXPECT_TRUE(withApple.appleIntelligence);
    EXPECT_FALSE(StyleEngineOption::options(withApple, registry)[1].unavailableNote);
    EXPECT_TRUE(StyleEngineOption::options(withApple, registry)[1].runsHere);

    // missing() builds an option for a stored choice that is absent from the manifest. A local id
    // becomes its own label, and a local choice with no id gets a generic label and an id ending
    // in the colon.
    const auto missing = StyleEngineOption::missing(StyleEngine{PolishProvider::local, "gone"});
    EXPECT_EQ(missing.label, "gone");
    EXPECT_EQ(missing.id(), "local:gone");
    EXPECT_EQ(missing.unavailableNote, notDownloaded);
    EXPECT_EQ(StyleEngineOption::missing(StyleEngine::apple).label, "Apple Intelligence");
    EXPECT_EQ(StyleEngineOption::missing(StyleEngine{PolishProvider::local, std::nullopt}).label, "Local Model (GGUF)");
    EXPECT_EQ(StyleEngineOption::missing(StyleEngine{PolishProvider::local, std::nullopt}).id(), "local:");
}

TEST_F(ModelRegistryTest, ModelsThatCannotRunHereAreNeitherPolishEnginesNorTranscriptionEngines)
{
    // Both coreml models need a runtime this default SystemEngines lacks. The gguf speech model
    // needs nothing extra.
    auto coremlPolish = parlane::testing::manifestModel("cp");
    coremlPolish["runtime"] = "coreml";
    auto parakeet = parlane::testing::manifestModel("parakeet", "stt");
    parakeet["displayName"] = "Parakeet";
    parakeet["runtime"] = "coreml";
    parlane::testing::writeManifest(locations.resources,
                                    {coremlPolish, parakeet, parlane::testing::manifestModel("s-gguf", "stt")});
    ModelRegistry registry(locations, engines);
    writeFile(modelsFolder / "cp", "x");

    // This platform: no Core ML, no system transcriber.
    const std::string coreML = "is compiled for Apple's Core ML, which this system does not have.";
    const auto availability = currentPolishEngineAvailability(registry);
    // A file on disk is not enough: a model whose runtime is missing is left out of the installed
    // ids.
    EXPECT_TRUE(availability.installedLocalModelIDs.empty()) << "installed, but it cannot run";
    EXPECT_EQ(StyleEngineOption::options(availability, registry)[2].unavailableNote,
              "Model cp " + coreML + " This style is polished by the app's engine instead.");
    using Status = TranscriptionEngineStatus;
    using Kind = Status::Kind;
    const auto status = [&](bool system, const std::string& id) { return currentTranscriptionEngine(system, id, registry); };
    // The arguments are whether the system transcriber is chosen and a model id. No choice gives
    // noneChosen with empty texts, and an unknown id is reported runnable with the id as its name.
    EXPECT_EQ(status(false, ""), (Status{Kind::noneChosen, "", ""}));
    EXPECT_EQ(status(false, "parakeet"), (Status{Kind::unavailable, "Parakeet", "Parakeet " + coreML}));
    EXPECT_EQ(status(false, "s-gguf"), (Status{Kind::runnable, "Model s-gguf", ""}));
    EXPECT_EQ(status(false, "unknown"), (Status{Kind::runnable, "unknown", ""}));
    EXPECT_EQ(status(true, ""),
              (Status{Kind::unavailable, "Apple Speech",
                      "Apple Speech doesn't run here: this system has no speech transcriber of its own."}));

    // A platform with both.
    engines.coreML = platform::CoreMLRuntime(true);
    engines.transcriber = std::make_shared<platform::ScriptedSpeechTranscriber>();
    EXPECT_EQ(status(false, "parakeet"), (Status{Kind::runnable, "Parakeet", ""}));
    EXPECT_EQ(status(true, "parakeet"), (Status{Kind::runnable, "Apple Speech", ""}));
    EXPECT_EQ(currentPolishEngineAvailability(registry).installedLocalModelIDs, (std::set<std::string>{"cp"}));
    EXPECT_FALSE(StyleEngineOption::options(currentPolishEngineAvailability(registry), registry)[2].unavailableNote);
}

TEST(ApplicationModelRegistry, ReadsThePlatformFolders)
{
    parlane::testing::TempDir resources;
    parlane::testing::writeManifest(resources.path(), {parlane::testing::manifestModel("shared-model")});
    parlane::testing::TempDir library;
    const SystemEngines engines;
    ModelRegistry registry(ModelRegistry::platformLocations(platform::Library{library.path()},
                                                            platform::Resources{resources.path()}),
                           engines);
    EXPECT_EQ(registry.displayName("shared-model"), "Model shared-model");
    EXPECT_EQ(registry.modelsDirectory(), library.path() / "Parlane/Models");
}
