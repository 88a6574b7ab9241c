/*
 * Checks OfflineDiarizerModels: where the PLDA parameter file is looked for, and how its base64
 * psi tensor is decoded or rejected. It also checks how the four Core ML models are loaded from
 * the test hub, each with its compute units. Further tests cover a broken local set being
 * refetched only once, a model group with one model removed by a wrapping loader being refused,
 * and the default directory below Application Support.
 */
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineDiarizerModels.h"
#include "speech/recognizer/DownloadUtils.h"

#include "recognizer/HubTestFixture.h"

#include "support/ErrorText.h"
#include "support/FileFixture.h"
#include "support/speech/diarization/SyntheticOfflineModels.h"

#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

namespace murmurik::testing {
namespace {

using parlane::testing::errorText;
using parlane::testing::SyntheticOfflineSet;
using parlane::testing::writeFile;
namespace fs = std::filesystem;

// Wraps the base64 text in a PLDA document with extra keys and an empty "lda" tensor beside psi.
// The declared shape of 2 does not set the count: the cases below show one value coming from seven
// decoded bytes, so whole four-byte floats are taken and the rest dropped.
std::string pldaDocument(const std::string& base64)
{
    return R"({"other": 1, "tensors": {"lda": {}, "psi": {"shape": [2], "data_base64": ")" + base64 + R"("}}})";
}

TEST(OfflineDiarizerModelsPlda, ParametersFileIsFoundInOrderAndDecoded)
{
    parlane::testing::TempDir dir;
    const auto first = dir / "plda-parameters.json";
    const auto second = dir / "speaker-diarization-coreml/plda-parameters.json";
    const auto third = dir / "speaker-diarization-offline/plda-parameters.json";

    // With no file in any of the three places, the error names the directory that was searched.
    EXPECT_EQ(errorText([&] { OfflineDiarizerModels::loadPLDAParameters(dir.path()); }),
              "Processing failed: PLDA parameters file not found in " + dir.path().string());

    // 1.5 and -2 as little-endian floats: 00 00 C0 3F, 00 00 00 C0.
    writeFile(third, pldaDocument("AADAPwAAAMA="));
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAParameters(dir.path()), (std::vector<double>{1.5, -2.0}));
    // A file in speaker-diarization-coreml takes priority over the one in
    // speaker-diarization-offline.
    parlane::testing::SyntheticOfflineSet::writePldaParameters(second, {0.25f});
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAParameters(dir.path()), std::vector<double>{0.25});
    // A file directly in the directory takes priority over both subfolders, which is why every
    // case below is written to `first`.
    parlane::testing::SyntheticOfflineSet::writePldaParameters(first, {3.0f, 4.0f, 5.0f});
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAParameters(dir.path()), (std::vector<double>{3.0, 4.0, 5.0}));

    const struct {
        const char* name;
        std::string document;
        std::string result; // values joined, or the error
    } cases[] = {
        {"seven bytes give one value", pldaDocument("AADAPwAAAA=="), "1.5"},
        {"line feeds and spaces are skipped", pldaDocument("AADA\\nPwAA AMA=\\r\\n"), "1.5 -2"},
        {"three bytes", pldaDocument("AADA"), "Processing failed: PLDA psi tensor is empty"},
        {"psi as an array", R"({"tensors": {"psi": ["AADAPw=="]}})",
         "Processing failed: Failed to decode PLDA psi parameters"},
        {"no tensors", R"({"psi": {"data_base64": "AADAPw=="}})",
         "Processing failed: Failed to decode PLDA psi parameters"},
        {"Base64 as a number", R"({"tensors": {"psi": {"data_base64": 12}}})",
         "Processing failed: Failed to decode PLDA psi parameters"},
        {"Base64 cut short", pldaDocument("AADAPwA"), "Processing failed: Failed to decode PLDA psi parameters"},
        {"padding inside", pldaDocument("AA==AADAPw=="), "Processing failed: Failed to decode PLDA psi parameters"},
    };
    for (const auto& testCase : cases) {
        writeFile(first, testCase.document);
        // The lambda turns a success into a thrown message too, so values and errors become one
        // string to compare.
        const auto text = errorText([&] {
            std::string joined;
            for (const double v : OfflineDiarizerModels::loadPLDAParameters(dir.path()))
                joined += (joined.empty() ? "" : " ") + fmt::format("{}", v);
            throw std::runtime_error(joined);
        });
        EXPECT_EQ(text, testCase.result) << testCase.name;
    }

    // Text that is not JSON fails with the parser's own error.
    writeFile(first, "not json");
    // A parse failure is not wrapped as a processing error. The JSON library's own exception
    // reaches the caller.
    EXPECT_THROW(OfflineDiarizerModels::loadPLDAParameters(dir.path()), nlohmann::json::parse_error);
}

class OfflineDiarizerModelsTest : public HubTest {
protected:
    fs::path repoFolder() const { return local / "speaker-diarization-coreml"; }

    SyntheticOfflineSet set;
};

TEST_F(OfflineDiarizerModelsTest, LoadsFromTheHubWithTheirComputeUnits)
{
    SyntheticOfflineSet::write(remoteRepo(Repo::diarizer));
    // Only the hub holds the set, so load downloads it into the local repository folder first.
    const auto models = OfflineDiarizerModels::load(local.path());
    EXPECT_TRUE(models.segmentationModel && models.fbankModel && models.embeddingModel && models.pldaRhoModel);
    // The synthetic set's psi is 128 ones, as written by SyntheticOfflineSet, converted to
    // doubles.
    EXPECT_EQ(models.pldaPsi, std::vector<double>(128, 1.0));
    EXPECT_GT(models.compilationDuration, 0.0);
    using Units = parlane::platform::MLComputeUnits;
    // The models are loaded in this order. The FBANK model alone is restricted to the CPU, while
    // the other three may use all compute units.
    EXPECT_EQ(set.loads(),
              (std::vector<std::pair<std::string, Units>>{{"Segmentation.mlmodelc", Units::all},
                                                          {"Embedding.mlmodelc", Units::all},
                                                          {"PldaRho.mlmodelc", Units::all},
                                                          {"FBank.mlmodelc", Units::cpuOnly}}));
    EXPECT_TRUE(fs::exists(repoFolder() / "FBank.mlmodelc"));
    EXPECT_TRUE(logged("Loading offline diarization models from " + local.path().string()));
    const auto ready = logs.withPrefix("Offline diarization models ready (compile: ");
    ASSERT_EQ(ready.size(), 1u);
    // The ready line shows the compile time with exactly three decimals, followed by the compute
    // units in that fixed wording.
    EXPECT_TRUE(std::regex_match(ready[0].message,
                                 std::regex(R"(Offline diarization models ready \(compile: \d+\.\d{3}s, computeUnits: )"
                                            R"(segmentation/embedding/plda=\.all, fbank=\.cpuOnly\))")))
        << ready[0].message;
    EXPECT_EQ(ready[0].category, "OfflineDiarizerModels");
    EXPECT_EQ(models.segmentationModel.configuration().computeUnits, Units::all);
    EXPECT_EQ(models.fbankModel.configuration().computeUnits, Units::cpuOnly);
}

TEST_F(OfflineDiarizerModelsTest, ABrokenLocalSetIsFetchedAgainOnceOnly)
{
    SyntheticOfflineSet::write(remoteRepo(Repo::diarizer));
    // The local set lacks Segmentation's compiled data, while the hub set is complete.
    SyntheticOfflineSet::write(repoFolder(), {.withoutCompiledData = "Segmentation.mlmodelc"});
    // The first load fails, the cache is deleted and downloaded again, and the second load
    // succeeds. The warning for this comes from DownloadUtils.
    const auto models = OfflineDiarizerModels::load(local.path());
    EXPECT_TRUE(models.segmentationModel);
    const auto failed = logs.withPrefix("First load failed: ");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].category, "DownloadUtils");
    EXPECT_EQ(failed[0].level, AppLogger::Level::warning);
    EXPECT_TRUE(logged("Deleting cache and re-downloading…"));
    EXPECT_EQ(rootListings(), 1u);
    EXPECT_TRUE(fs::exists(repoFolder() / "Segmentation.mlmodelc/coremldata.bin"));

    // Broken on the hub too: the second error is the caller's and there is no third fetch.
    fs::remove_all(remoteRepo(Repo::diarizer));
    SyntheticOfflineSet::write(remoteRepo(Repo::diarizer), {.withoutCompiledData = "Embedding.mlmodelc"});
    SyntheticOfflineSet::write(repoFolder(), {.withoutCompiledData = "Embedding.mlmodelc"});
    // Clearing the requests makes the listing count below cover this load only.
    hub.clearRequests();
    // The local set and the refetched one are both broken. The second failure reaches the caller,
    // after a single root listing.
    EXPECT_EQ(errorText([&] { OfflineDiarizerModels::load(local.path()); }),
              "Missing coremldata.bin in model: Embedding.mlmodelc");
    EXPECT_EQ(rootListings(), 1u);
}

TEST_F(OfflineDiarizerModelsTest, AGroupWithoutItsModelIsNotLoaded)
{
    SyntheticOfflineSet::write(repoFolder());
    // Wraps the real loader and drops one model from its result, so the group comes back with that
    // model missing.
    const auto without = [](std::string missing) -> DiarizationModelLoader {
        return [missing](Repo repo, const std::vector<std::string>& names, const fs::path& directory,
                         MLComputeUnits units, const std::optional<std::string>& variant, std::stop_token stop) {
            // The offline loader asks for the "offline" variant.
            EXPECT_EQ(variant, "offline");
            auto models = DownloadUtils::loadModels(repo, names, directory, units, variant, stop);
            models.erase(missing);
            return models;
        };
    };
    const std::pair<const char*, const char*> cases[] = {{"FBank.mlmodelc", "Model not loaded: FBank"},
                                                         {"Segmentation.mlmodelc", "Model not loaded: Segmentation"},
                                                         {"Embedding.mlmodelc", "Model not loaded: Embedding"},
                                                         {"PldaRho.mlmodelc", "Model not loaded: PldaRho"}};
    // Each missing model is reported by its name without the .mlmodelc suffix.
    for (const auto& [file, text] : cases)
        EXPECT_EQ(errorText([&] { OfflineDiarizerModels::load(local.path(), std::nullopt, without(file)); }), text);
    // A missing model is not treated as a broken cache, so it causes no hub listing and no
    // refetch.
    EXPECT_TRUE(requestsFor("/tree/main").empty());
}

TEST_F(OfflineDiarizerModelsTest, TheDefaultDirectoryIsBelowApplicationSupport)
{
    parlane::testing::TempDir library;
    const auto expected = library.path() / "Application Support/Murmurik/Models";
    EXPECT_EQ(OfflineDiarizerModels::defaultModelsDirectory(parlane::platform::Library{library.path()}), expected);
    // Computing the default directory creates nothing on disk.
    EXPECT_TRUE(fs::is_empty(library.path()));

    SyntheticOfflineSet::write(remoteRepo(Repo::diarizer));
    // Loading into the default directory downloads the set into its speaker-diarization-coreml
    // folder.
    const auto models = OfflineDiarizerModels::load(expected);
    EXPECT_TRUE(models.fbankModel);
    EXPECT_TRUE(fs::exists(expected / "speaker-diarization-coreml/PldaRho.mlmodelc"));
}

} // namespace
} // namespace murmurik::testing
