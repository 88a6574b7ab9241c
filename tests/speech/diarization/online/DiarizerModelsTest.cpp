/*
 * Checks how DiarizerModels picks compute units, where it keeps its models, and how it fetches and
 * loads them. It uses the HubTest fixture's local folder and remote repository with synthetic
 * segmentation and embedding models. Downloads work in the speaker-diarization-coreml folder under
 * local/Models, whatever target path is passed. A copy that fails to load is deleted and fetched
 * once more. A loader that returns an incomplete set, or a missing local model, ends in an error.
 * Log messages and hub requests are read back to confirm the order of steps.
 */
#include "speech/common/DiarizerError.h"
#include "speech/common/SystemInfoReporter.h"
#include "speech/diarization/online/DiarizerModels.h"

#include "recognizer/HubTestFixture.h"
#include "support/speech/diarization/SyntheticEmbeddingModel.h"
#include "support/speech/diarization/SyntheticSegmentationModel.h"

#include "platform/files/Folders.h"

#include <gtest/gtest.h>

namespace murmurik::testing {
namespace {

using parlane::testing::ScopedEnv;
using parlane::testing::SyntheticEmbeddingModel;
using parlane::testing::SyntheticSegmentationModel;
namespace fs = std::filesystem;

TEST(DiarizerModelsConfigurationTest, CIPicksCpuAndNeuralEngine)
{
    {
        // CI set, even to an empty value, selects CPU and Neural Engine; unset, it selects all
        // compute units. Low-precision GPU accumulation stays on either way.
        ScopedEnv ci("CI", "");
        const auto configuration = DiarizerModels::defaultConfiguration();
        EXPECT_EQ(configuration.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
        EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
    {
        ScopedEnv ci("CI", nullptr);
        const auto configuration = DiarizerModels::defaultConfiguration();
        EXPECT_EQ(configuration.computeUnits, MLComputeUnits::all);
        EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
    EXPECT_EQ(DiarizerModels::requiredModelNames(),
              (ModelNames::NameSet{"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}));
}

class DiarizerModelsTest : public HubTest {
protected:
    fs::path models() const { return local / "Models"; }
    fs::path localRepo() const { return models() / "speaker-diarization-coreml"; }
    std::size_t count(const std::string& prefix) const { return logs.withPrefix(prefix).size(); }

    SyntheticSegmentationModel segmentation;
    SyntheticEmbeddingModel embedding;
};

TEST_F(DiarizerModelsTest, TheDefaultFolderIsBelowApplicationSupport)
{
    parlane::testing::TempDir library;
    const parlane::platform::Library folders{library.path()};
    EXPECT_EQ(DiarizerModels::defaultModelsDirectory(folders),
              library.path() / "Application Support" / "Murmurik" / "Models" / "speaker-diarization-coreml");
    // The path is only computed; nothing is created there.
    EXPECT_FALSE(fs::exists(DiarizerModels::defaultModelsDirectory(folders)));
}

TEST_F(DiarizerModelsTest, DownloadWorksInTheRepositoryFolderBesideTheTarget)
{
    SyntheticSegmentationModel::write(remoteRepo(Repo::diarizer));
    SyntheticEmbeddingModel::write(remoteRepo(Repo::diarizer));

    // The last path part is ignored: the models land in speaker-diarization-coreml beside it, and
    // "anything" is never created.
    const auto loaded = DiarizerModels::download(models() / "anything");

    EXPECT_TRUE(loaded.segmentationModel);
    EXPECT_TRUE(loaded.embeddingModel);
    EXPECT_GE(loaded.compilationDuration, 0.0);
    EXPECT_TRUE(fs::exists(localRepo() / "wespeaker_v2.mlmodelc" / "coremldata.bin"));
    EXPECT_FALSE(fs::exists(models() / "anything"));
    EXPECT_TRUE(logged("Checking for diarizer models..."));
    EXPECT_EQ(count("First load failed: "), 0u);
}

TEST_F(DiarizerModelsTest, ABrokenCopyIsDeletedAndFetchedOnce)
{
    SyntheticSegmentationModel::write(localRepo());
    // The false argument makes this local embedding copy the broken one, so the first load fails.
    SyntheticEmbeddingModel::write(localRepo(), false);
    SyntheticSegmentationModel::write(remoteRepo(Repo::diarizer));
    SyntheticEmbeddingModel::write(remoteRepo(Repo::diarizer));
    // The host environment line is expected only if it had not been logged before this test.
    const bool reportedBefore = SystemInfoReporter::shared().didLog();

    const auto loaded = DiarizerModels::download(models() / "anything", MLModelConfiguration{MLComputeUnits::cpuOnly});
    // A second check after the refetch must not fail again, so "First load failed: " stays at one
    // message.
    DiarizerModels::downloadIfNeeded(localRepo());

    // The compute units passed to download reach the loaded model.
    EXPECT_EQ(loaded.segmentationModel.configuration().computeUnits, MLComputeUnits::cpuOnly);
    const auto all = messages();
    const auto at = [&](const std::string& prefix) {
        return std::ranges::find_if(all, [&](const std::string& m) { return m.starts_with(prefix); }) - all.begin();
    };
    EXPECT_LT(at("Checking for diarizer models..."), at("First load failed: "));
    EXPECT_LT(at("First load failed: "), at("Deleting cache and re-downloading…"));
    EXPECT_EQ(count("First load failed: "), 1u);
    EXPECT_TRUE(fs::exists(localRepo() / "wespeaker_v2.mlmodelc" / "coremldata.bin"));
    EXPECT_FALSE(requestsFor("/resolve/main/").empty());
    EXPECT_EQ(count("Host environment: "), reportedBefore ? 0u : 1u);
}

TEST_F(DiarizerModelsTest, ALoadedSetWithoutTheEmbeddingModelFails)
{
    std::vector<std::optional<std::string>> variants;
    const DiarizationModelLoader partial = [&](Repo repo, const std::vector<std::string>&, const fs::path& dir,
                                               MLComputeUnits, const std::optional<std::string>& variant,
                                               std::stop_token) {
        EXPECT_EQ(repo, Repo::diarizer);
        // The loader receives the parent folder of the target, and it is called once with no
        // variant.
        EXPECT_EQ(dir, models());
        variants.push_back(variant);
        return std::map<std::string, MLModel>{{SyntheticSegmentationModel::modelFile, segmentation.model()}};
    };
    try {
        // A set holding only the segmentation model is reported as modelDownloadFailed.
        DiarizerModels::download(localRepo(), std::nullopt, partial);
        ADD_FAILURE() << "no error";
    } catch (const DiarizerError& error) {
        EXPECT_EQ(error.kind(), DiarizerError::Kind::modelDownloadFailed);
        EXPECT_STREQ(error.what(), "Failed to download required models.");
    }
    EXPECT_EQ(variants, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST_F(DiarizerModelsTest, LocalLoadingStopsAtTheFirstMissingModel)
{
    SyntheticSegmentationModel::write(local.path());
    const auto segmentationFolder = local / SyntheticSegmentationModel::modelFile;
    const auto missing = local / SyntheticEmbeddingModel::modelFile;
    std::string expected;
    try {
        // The error from loading the missing model directly is the text that load must pass on
        // unchanged.
        loadCoreMLModel(missing, {});
    } catch (const DomainError& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    try {
        DiarizerModels::load(segmentationFolder, missing);
        ADD_FAILURE() << "no error";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.what(), expected);
    }
    EXPECT_TRUE(logged("Loading predownloaded models"));

    SyntheticEmbeddingModel::write(local.path());
    const auto loaded =
        DiarizerModels::load(segmentationFolder, missing, MLModelConfiguration{MLComputeUnits::cpuOnly});
    EXPECT_EQ(loaded.embeddingModel.configuration().computeUnits, MLComputeUnits::cpuOnly);
    // Loading from local paths makes no hub request.
    EXPECT_TRUE(hub.requests().empty());
}

} // namespace
} // namespace murmurik::testing
