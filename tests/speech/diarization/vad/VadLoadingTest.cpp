/*
 * Checks how VadManager finds, loads and recovers its model under a temporary library folder,
 * using a synthetic model written both locally and to the HubTest fixture's remote repo. Each test
 * sets up a broken or sound local copy and a remote copy, then calls VadManager::make. It then
 * reads the fixture's captured logs and request record to see which path was taken. The last test
 * passes a loader lambda that returns no models, to see the error raised and that a model the
 * manager already holds stays usable.
 */
#include "speech/diarization/vad/VadError.h"
#include "speech/diarization/vad/VadManager.h"

#include "speech/recognizer/ModelFileError.h"

#include "recognizer/HubTestFixture.h"
#include "support/speech/diarization/SyntheticVadModel.h"

#include "platform/files/Folders.h"

#include <gtest/gtest.h>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticVadModel;
namespace fs = std::filesystem;

class VadLoadingTest : public HubTest {
protected:
    // base() is the library path plus "Application Support/Murmurik"; localRepo() is where the
    // downloaded VAD model lives under its Models folder.
    fs::path base() const { return library.path() / "Application Support" / "Murmurik"; }
    fs::path localRepo() const { return base() / "Models" / "silero-vad-coreml"; }
    // Counts captured log records whose message starts with prefix; the tests use it to prove a
    // step ran exactly once or never.
    std::size_t count(const std::string& prefix) const { return logs.withPrefix(prefix).size(); }

    parlane::testing::TempDir library;
    SyntheticVadModel standIn;
};

TEST_F(VadLoadingTest, TheDefaultBaseIsApplicationSupportMurmurik)
{
    EXPECT_EQ(VadManager::defaultBaseDirectory(parlane::platform::Library{library.path()}), base());
    // Working out the default base only builds a path and creates nothing on disk.
    EXPECT_FALSE(fs::exists(base()));
}

TEST_F(VadLoadingTest, ABrokenLocalCopyIsDeletedAndFetchedAgain)
{
    // Passing false writes a copy that fails to load, as the "First load failed" log below
    // confirms.
    SyntheticVadModel::write(localRepo(), false);
    SyntheticVadModel::write(remoteRepo(Repo::vad));

    const auto manager = VadManager::make(VadConfig::defaultConfig(), base());

    EXPECT_TRUE(manager->isAvailable());
    // After recovery the local folder again holds the model's data file, fetched from the remote
    // repo.
    EXPECT_TRUE(fs::exists(localRepo() / SyntheticVadModel::modelFile / "coremldata.bin"));
    ASSERT_EQ(count("First load failed: "), 1u);
    EXPECT_EQ(logs.withPrefix("First load failed: ")[0].level, AppLogger::Level::warning);
    EXPECT_TRUE(logged("Deleting cache and re-downloading…"));
    EXPECT_TRUE(logged("VAD model loaded successfully"));
    EXPECT_EQ(count("VAD system initialized in "), 1u);
    // A request to a /resolve/main/ path shows the files were downloaded again rather than reused.
    EXPECT_FALSE(requestsFor("/resolve/main/").empty());
    EXPECT_EQ(manager->processAudio(SyntheticVadModel::chunks({0.9f})).at(0).probability, 0.9f);
}

TEST_F(VadLoadingTest, ASecondFailureIsFinal)
{
    SyntheticVadModel::write(localRepo(), false);
    // With both copies broken there is one delete and re-fetch, and then the second failure is
    // thrown as ModelFileError with no further retry.
    SyntheticVadModel::write(remoteRepo(Repo::vad), false);

    EXPECT_THROW(VadManager::make(VadConfig::defaultConfig(), base()), ModelFileError);

    EXPECT_EQ(count("First load failed: "), 1u);
    EXPECT_EQ(count("Deleting cache and re-downloading…"), 1u);
    EXPECT_EQ(count("VAD system initialized in "), 0u);
}

TEST_F(VadLoadingTest, ALoaderWithoutTheModelFailsAndKeepsTheModelHeld)
{
    std::vector<fs::path> directories;
    // The loader checks what loadModel passes to it: the vad repo, only the model file name,
    // cpuAndNeuralEngine units, no variant, and the folder it is given. It returns an empty map,
    // so the model is never found.
    const DiarizationModelLoader empty = [&](Repo repo, const std::vector<std::string>& names, const fs::path& dir,
                                             MLComputeUnits units, const std::optional<std::string>& variant,
                                             std::stop_token) {
        EXPECT_EQ(repo, Repo::vad);
        EXPECT_EQ(names, std::vector<std::string>{SyntheticVadModel::modelFile});
        EXPECT_EQ(units, MLComputeUnits::cpuAndNeuralEngine);
        EXPECT_FALSE(variant.has_value());
        directories.push_back(dir);
        return std::map<std::string, MLModel>{};
    };
    VadManager manager({}, standIn.model());
    try {
        manager.loadModel(base(), empty);
        ADD_FAILURE() << "loaded without the model";
    } catch (const VadError& error) {
        EXPECT_STREQ(error.what(), "Failed to load VAD model");
    }
    EXPECT_EQ(directories, std::vector<fs::path>{base() / "Models"});
    EXPECT_TRUE(logged("Failed to load VAD model from downloaded models"));
    EXPECT_TRUE(manager.isAvailable());
    // Through make, the same empty loader surfaces as VadError rather than ModelFileError.
    EXPECT_THROW(VadManager::make(VadConfig::defaultConfig(), base(), empty), VadError);
}

} // namespace
} // namespace murmurik::testing
