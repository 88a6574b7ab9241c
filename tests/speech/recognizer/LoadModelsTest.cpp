/*
 * Checks how DownloadUtils loads a compiled model set from a local folder, and how it fetches that
 * set from the fixture's loopback hub when the folder lacks it. Each test writes a synthetic set
 * into the local folder, the hub's remote folder, or both. It then calls load and inspects the
 * returned models, the thrown ModelFileError, the captured log and the requests the hub recorded.
 * Recovery is exercised twice: once where a refetch repairs a broken local copy, and once where
 * the hub itself serves the broken copy.
 */
#include "speech/recognizer/DownloadUtils.h"
#include "speech/recognizer/ModelFileError.h"

#include "HubTestFixture.h"

#include "support/speech/SyntheticParakeetSet.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticParakeetSet;

// Folder name under the local directory where the parakeet set is looked for, and the name the log
// messages use.
const std::string parakeetRepo = "parakeet-tdt-0.6b-v3-coreml";

// Returns the ModelFileError that work throws. If work throws nothing, a non-fatal failure is
// recorded and a placeholder error is returned, so the caller's expectations still run and fail.
// Exceptions of other types pass through.
ModelFileError fileFailure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const ModelFileError& error) {
        return error;
    }
    ADD_FAILURE() << "no file error";
    return ModelFileError(ModelFileError::Code::fileNoSuchFile, {}, "");
}

class LoadModelsTest : public HubTest {
protected:
    // With recover set, the call goes through loadModelsWithRecovery, otherwise through
    // loadModels. Both read from local.path() and ask for the CPU and Neural Engine.
    std::map<std::string, MLModel> load(const std::vector<std::string>& names, bool recover = false)
    {
        auto units = MLComputeUnits::cpuAndNeuralEngine;
        return recover ? DownloadUtils::loadModelsWithRecovery(Repo::parakeet, names, local.path(), units)
                       : DownloadUtils::loadModels(Repo::parakeet, names, local.path(), units);
    }

    std::filesystem::path localRepo() const { return local / parakeetRepo; }

    SyntheticParakeetSet models;
    const std::vector<std::string>& all = SyntheticParakeetSet::modelFiles();
};

TEST_F(LoadModelsTest, APresentSetLoadsWithoutAnyRequest)
{
    // The set lacks its vocabulary file, yet it still counts as present, since no request reaches
    // the hub.
    SyntheticParakeetSet::write(localRepo(), SyntheticParakeetSet::Options::noVocabulary());

    auto loaded = load(all);

    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logged("Found " + parakeetRepo + " locally, no download needed"));
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded.at("Encoder.mlmodelc").configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(loaded.at("Encoder.mlmodelc").configuration().allowLowPrecisionAccumulationOnGPU);
    auto compiled = logs.withPrefix("Compiled model ");
    ASSERT_EQ(compiled.size(), 4u);
    // The compile log follows load order, so entry 1 is the encoder. Its text carries the elapsed
    // milliseconds.
    EXPECT_TRUE(compiled[1].message.starts_with("Compiled model Encoder.mlmodelc in "));
    EXPECT_NE(compiled[1].message.find(" ms :: "), std::string::npos);
}

TEST_F(LoadModelsTest, AMissingSetIsFetchedThenLoaded)
{
    SyntheticParakeetSet::write(remoteRepo(Repo::parakeet));

    auto loaded = load({"Decoder.mlmodelc"});

    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(logged("Models not found in cache at " + localRepo().string()));
    // Fetching a single model still brings down the vocabulary with the rest of the repository.
    EXPECT_TRUE(std::filesystem::exists(localRepo() / "parakeet_vocab.json"));
}

TEST_F(LoadModelsTest, ModelFolderChecks)
{
    SyntheticParakeetSet::write(localRepo(), SyntheticParakeetSet::Options::missingCompiledData("Encoder.mlmodelc"));
    std::ofstream(localRepo() / "Flat.mlmodelc") << "not a folder";

    // A compiled folder without coremldata.bin is reported as a corrupt read that points at the
    // missing file. It is logged once at error level.
    auto missingData = fileFailure([&] { load(all); });
    EXPECT_STREQ(missingData.what(), "Missing coremldata.bin in model: Encoder.mlmodelc");
    EXPECT_EQ(missingData.code(), ModelFileError::Code::fileReadCorruptFile);
    EXPECT_EQ(missingData.filePath(), localRepo() / "Encoder.mlmodelc" / "coremldata.bin");
    ASSERT_EQ(logs.withPrefix("Missing coremldata.bin in ").size(), 1u);
    EXPECT_EQ(logs.withPrefix("Missing coremldata.bin in ")[0].level, AppLogger::Level::error);

    // A plain file with a model's name fails as "not a directory", and an absent name fails as "no
    // such file". None of the three failures makes a request.
    auto flat = fileFailure([&] { load({"Flat.mlmodelc"}); });
    EXPECT_STREQ(flat.what(), "Model path is not a directory: Flat.mlmodelc");

    auto absent = fileFailure([&] { load({"Other.mlmodelc"}); });
    EXPECT_STREQ(absent.what(), "Model file not found: Other.mlmodelc");
    EXPECT_EQ(absent.code(), ModelFileError::Code::fileNoSuchFile);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(LoadModelsTest, RecoveryRefetchesOnceAndThenGivesUp)
{
    SyntheticParakeetSet::write(localRepo(), SyntheticParakeetSet::Options::missingCompiledData("Encoder.mlmodelc"));
    SyntheticParakeetSet::write(remoteRepo(Repo::parakeet));
    std::ofstream(localRepo() / "stale.bin") << "from before";

    // First pass: the local copy is broken but the hub's copy is whole. The first load fails with
    // a warning, the cache folder is deleted (stale.bin with it), and the set is fetched again and
    // loaded.
    EXPECT_EQ(load(all, true).size(), 4u);
    EXPECT_TRUE(logged("First load failed: Missing coremldata.bin in model: Encoder.mlmodelc"));
    EXPECT_EQ(logs.withPrefix("First load failed: ")[0].level, AppLogger::Level::warning);
    EXPECT_TRUE(logged("Deleting cache and re-downloading…"));
    EXPECT_FALSE(std::filesystem::exists(localRepo() / "stale.bin"));

    // The hub itself serves the broken set: the second failure is the caller's, and there is no third pass.
    std::filesystem::remove_all(localRepo());
    std::filesystem::remove_all(remoteRepo(Repo::parakeet));
    SyntheticParakeetSet::write(remoteRepo(Repo::parakeet),
                                SyntheticParakeetSet::Options::missingCompiledData("Encoder.mlmodelc"));
    // Only the requests of this second pass count. The first fetch makes one root listing, the
    // refetch after the failure makes the second, and no third follows.
    hub.clearRequests();
    auto failure = fileFailure([&] { load(all, true); });
    EXPECT_STREQ(failure.what(), "Missing coremldata.bin in model: Encoder.mlmodelc");
    std::size_t rootListings = 0;
    for (const auto& request : requestsFor("/tree/main"))
        rootListings += request.target.ends_with("/tree/main");
    EXPECT_EQ(rootListings, 2u);
}

} // namespace
} // namespace murmurik::testing
