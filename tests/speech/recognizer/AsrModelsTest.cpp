/*
 * Exercises AsrModels against a local fake model hub supplied by the HubTest fixture, covering
 * cache paths, compute-unit names, vocabulary parsing, download, load and the single retry after a
 * failed load. A folder passed in whose name is not the version folder is served through the
 * version-named folder beside it, so tests call with other() but check sibling(). Each test writes
 * a synthetic Parakeet set either into the hub's repository or straight into the cache. It then
 * reads the logs and the recorded hub requests to see which road the code took.
 */
#include "speech/recognizer/AsrModels.h"
#include "speech/recognizer/DownloadUtils.h"

#include "HubTestFixture.h"

#include "support/ErrorText.h"
#include "support/speech/SyntheticParakeetSet.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticParakeetSet;
using Options = SyntheticParakeetSet::Options;

// Matches the last path component that defaultCacheDirectory gives for v3, so this is the folder
// name the loader looks for.
const std::string v3Folder = "parakeet-tdt-0.6b-v3-coreml";

class AsrModelsTest : public HubTest {
protected:
    // The version-named folder beside other(); downloads asked for other() land here.
    std::filesystem::path sibling() const { return local / v3Folder; }
    std::filesystem::path other() const { return local / "other"; }

    SyntheticParakeetSet models;
};

// Only a path is computed: the emptiness check at the end shows that nothing was created under the
// library root.
TEST(AsrModelsPaths, DefaultCacheDirectoryIsBelowApplicationSupportAndCreatesNothing)
{
    parlane::testing::TempDir library;
    const parlane::platform::Library folders{library.path()};
    auto folder = AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3);
    EXPECT_EQ(folder, library.path() / "Application Support/Murmurik/Models/parakeet-tdt-0.6b-v3-coreml");
    EXPECT_EQ(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v2).filename(), "parakeet-tdt-0.6b-v2-coreml");
    EXPECT_TRUE(std::filesystem::is_empty(library.path()));
}

TEST(AsrModelsPaths, ComputeUnitNames)
{
    EXPECT_EQ(AsrModels::computeUnitsName(MLComputeUnits::cpuOnly), "cpuOnly");
    EXPECT_EQ(AsrModels::computeUnitsName(MLComputeUnits::cpuAndGPU), "cpuAndGPU");
    EXPECT_EQ(AsrModels::computeUnitsName(MLComputeUnits::all), "all");
    EXPECT_EQ(AsrModels::computeUnitsName(MLComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
    // A value outside the named cases is printed with its number.
    EXPECT_EQ(AsrModels::computeUnitsName(static_cast<MLComputeUnits>(7)), "unknown(7)");
    // With CI set, the environment-aware configuration chooses CPU-only compute units.
    parlane::testing::ScopedEnv ci("CI", "");
    EXPECT_EQ(AsrModels::environmentAwareConfiguration(false).computeUnits, MLComputeUnits::cpuOnly);
}

TEST(AsrModelsVocabulary, FormatRules)
{
    // Keys must be whole decimal numbers, with an optional sign, that fit the key type: '+5'
    // becomes 5, while 'a1', ' 1' and the twenty-digit key are dropped. A repeated key keeps its
    // first value, so the second '5' is ignored.
    auto table = AsrModels::parseVocabulary(
        R"({"+5":"a", "-3":"b", "7":"c", "a1":"x", " 1":"y", "":"z", "99999999999999999999":"w", "5":"again"})");
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (Vocabulary{{5, "a"}, {-3, "b"}, {7, "c"}}));
    EXPECT_EQ(AsrModels::parseVocabulary(R"({"1":"a", "1":"b"})")->at(1), "a");
    // One non-string value empties the whole table instead of dropping a single entry, and an
    // array also yields an empty table. Only a non-container top level gives nullopt, and
    // malformed JSON throws.
    EXPECT_EQ(AsrModels::parseVocabulary(R"({"1":"a", "2":3})"), Vocabulary{});
    EXPECT_EQ(AsrModels::parseVocabulary(R"(["a"])"), Vocabulary{});
    EXPECT_EQ(AsrModels::parseVocabulary(R"("x")"), std::nullopt);
    EXPECT_THROW(AsrModels::parseVocabulary("{"), std::exception);
}

TEST_F(AsrModelsTest, DownloadFromTheHubThenFindItPresent)
{
    SyntheticParakeetSet::write(remoteRepo(Repo::parakeet));

    // The first download fetches from the hub; the second finds the set already present and sends
    // no request at all.
    EXPECT_EQ(AsrModels::download(sibling()), sibling());
    EXPECT_TRUE(logged("Downloading ASR models to: " + sibling().string()));
    EXPECT_TRUE(logged("Successfully downloaded ASR models"));
    EXPECT_TRUE(AsrModels::modelsExist(sibling(), AsrModelVersion::v3));
    EXPECT_TRUE(AsrModels::modelsExist(sibling()));
    EXPECT_FALSE(AsrModels::modelsExist(local / "parakeet-tdt-0.6b-v2-coreml"));

    hub.clearRequests();
    EXPECT_EQ(AsrModels::download(sibling()), sibling());
    EXPECT_TRUE(logged("ASR models already present at: " + sibling().string()));
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(AsrModelsTest, AFolderOfAnotherNameWorksOnItsSibling)
{
    SyntheticParakeetSet::write(remoteRepo(Repo::parakeet));
    std::filesystem::create_directories(other());
    // A file of the caller's in the given folder shows whether force deletes that folder.
    std::ofstream(other() / "mine.txt") << "the caller's";

    EXPECT_EQ(AsrModels::download(other(), true), other());
    // Force deletes the folder passed in, yet the call still returns that folder, and the models
    // are found through its sibling.
    EXPECT_FALSE(std::filesystem::exists(other())) << "force removes the given folder itself";
    EXPECT_TRUE(AsrModels::modelsExist(other(), AsrModelVersion::v3));

    auto loaded = AsrModels::load(other());
    EXPECT_EQ(loaded.vocabulary.at(1), "▁hello");
    EXPECT_EQ(loaded.version, AsrModelVersion::v3);

    // Force on a folder that does not exist removes nothing and fetches everything.
    hub.clearRequests();
    // other() is gone now, but the sibling from the first call is complete, so no file is fetched.
    EXPECT_EQ(AsrModels::download(other(), true), other());
    EXPECT_EQ(requestsFor("/resolve/main/").size(), 0u) << "the sibling is complete, so the loader fetches nothing";
    std::filesystem::remove_all(sibling());
    AsrModels::download(other(), true);
    // With the sibling removed, every file is fetched again: 4 × 2 + 1 = 9 requests under
    // /resolve/main/.
    EXPECT_EQ(requestsFor("/resolve/main/").size(), 4u * 2 + 1);
}

// A set without parakeet_vocab.json fails modelsExist, yet download treats the folder as present
// and asks the hub for nothing. The missing file only surfaces at load, which logs it once and
// throws.
TEST_F(AsrModelsTest, ModelsWithoutVocabulary)
{
    SyntheticParakeetSet::write(sibling(), Options::noVocabulary());
    EXPECT_FALSE(AsrModels::modelsExist(sibling(), AsrModelVersion::v3));
    EXPECT_EQ(AsrModels::download(sibling()), sibling());
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(parlane::testing::errorText([&] { AsrModels::load(sibling()); }),
              "ASR model 'parakeet_vocab.json' not found at: " + (sibling() / "parakeet_vocab.json").string());
    EXPECT_EQ(logs.withPrefix("Vocabulary file not found at ").size(), 1u);
}

TEST_F(AsrModelsTest, VocabularyFilesThatLoadAndOneThatDoesNot)
{
    // Each of these parses to an empty table, so loading succeeds with no vocabulary.
    for (const char* text : {R"({"1":"a", "2":3})", R"(["a", "b"])", R"({"x":"not a number"})"}) {
        std::filesystem::remove_all(sibling());
        SyntheticParakeetSet::write(sibling(), Options::vocabularyText(text));
        EXPECT_TRUE(AsrModels::load(sibling()).vocabulary.empty()) << text;
    }
    // A top-level string parses to nullopt, which fails the whole load and is logged once.
    SyntheticParakeetSet::write(sibling(), Options::vocabularyText(R"("x")"));
    EXPECT_EQ(parlane::testing::errorText([&] { AsrModels::load(sibling()); }),
              "Failed to load ASR models: Vocabulary parsing failed");
    EXPECT_EQ(logs.withPrefix("Failed to load or parse vocabulary file at ").size(), 1u);
}

TEST_F(AsrModelsTest, LoadLogsComputeUnitsPerModel)
{
    // With no configuration passed, the preprocessor runs CPU-only and the encoder and joint get
    // cpuAndNeuralEngine; the synthetic vocabulary has four entries.
    SyntheticParakeetSet::write(sibling());
    auto loaded = AsrModels::load(sibling());
    EXPECT_TRUE(logged("Loading ASR models from: " + sibling().string()));
    EXPECT_TRUE(logged("Loaded Preprocessor.mlmodelc with compute units: cpuOnly"));
    EXPECT_TRUE(logged("Loaded Encoder.mlmodelc with compute units: cpuAndNeuralEngine"));
    EXPECT_TRUE(logged("Successfully loaded all ASR models with optimized compute units"));
    EXPECT_EQ(loaded.preprocessor.configuration().computeUnits, MLComputeUnits::cpuOnly);
    EXPECT_EQ(loaded.joint.configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(loaded.vocabulary.size(), 4u);

    // A configuration passed in is applied to the encoder as given, even with an unnamed unit
    // value.
    MLModelConfiguration odd{static_cast<MLComputeUnits>(7), false};
    AsrModels::load(sibling(), odd);
    EXPECT_TRUE(logged("Loaded Encoder.mlmodelc with compute units: unknown(7)"));
}

TEST_F(AsrModelsTest, ALoaderResultWithoutDecoderFailsTheLoad)
{
    SyntheticParakeetSet::write(sibling());
    // Wraps the real loader and drops the decoder, so load must notice a missing entry in the
    // returned map, not a loading error.
    AsrModels::ModelLoader withoutDecoder = [](Repo repo, const std::vector<std::string>& names,
                                               const std::filesystem::path& root, MLComputeUnits units,
                                               std::stop_token stop) {
        auto models = DownloadUtils::loadModels(repo, names, root, units, std::nullopt, stop);
        models.erase("Decoder.mlmodelc");
        return models;
    };
    EXPECT_EQ(parlane::testing::errorText(
                  [&] { AsrModels::load(sibling(), std::nullopt, AsrModelVersion::v3, {}, withoutDecoder); }),
              "Failed to load ASR models: Failed to load decoder or joint model");
}

TEST_F(AsrModelsTest, AFailedFirstLoadIsRefetchedOnceOnly)
{
    parlane::testing::TempDir good;
    // The hub first serves a set whose encoder lacks coremldata.bin, while good holds a complete
    // set under the repository's name.
    SyntheticParakeetSet::write(remoteRepo(Repo::parakeet), Options::missingCompiledData("Encoder.mlmodelc"));
    SyntheticParakeetSet::write(good / std::string(rawValue(Repo::parakeet)));
    // The second fetch of the repository gets the good set.
    int listings = 0;
    // Counts repository listings; on the second listing the hub's root switches to the good set,
    // so only the refetch gets working files.
    hub.onRequest([&](const parlane::testing::RecordedRequest& request) {
        if (request.target.ends_with("/tree/main") && ++listings == 2)
            hub.setRoot(good.path());
    });

    // The first load fails and is logged as a warning, the cache is deleted and fetched once more,
    // and the second load succeeds: two listings in all.
    auto loaded = AsrModels::load(other());
    EXPECT_TRUE(loaded.encoder);
    ASSERT_EQ(logs.withPrefix("First load failed: ").size(), 1u);
    EXPECT_EQ(logs.withPrefix("First load failed: ")[0].level, AppLogger::Level::warning);
    EXPECT_TRUE(logged("Deleting cache and re-downloading…"));
    EXPECT_EQ(rootListings(), 2u);

    // Broken on the hub every time: the second error is the caller's, unchanged, with no third fetch.
    hub.onRequest({});
    // Back to the broken set, with an empty cache and a cleared request record.
    hub.setRoot(remote.path());
    std::filesystem::remove_all(sibling());
    hub.clearRequests();
    // Both fetches are broken; the second failure reaches the caller with its own text, and no
    // third listing follows.
    EXPECT_EQ(parlane::testing::errorText([&] { AsrModels::load(other()); }),
              "Missing coremldata.bin in model: Encoder.mlmodelc");
    EXPECT_EQ(rootListings(), 2u);
}

} // namespace
} // namespace murmurik::testing
