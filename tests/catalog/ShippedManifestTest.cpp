/*
 * Checks the manifest.json shipped in the resources directory. The first test decodes it and
 * checks each model's fields, its licence text file and its exact list of IDs. The second test
 * builds the engine catalogue from the decoded models with a default SystemEngines and checks
 * which engines can run on this platform.
 */
#include "catalog/Engine.h"
#include "catalog/ModelManifest.h"
#include "catalog/SystemEngines.h"
#include "platform/files/FileOps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace parlane;

TEST(ShippedManifest, DecodesAndNamesItsLicenceTexts)
{
    // PARLANE_SHIPPED_RESOURCES is a compile-time macro that holds the resources directory.
    const std::filesystem::path resources = PARLANE_SHIPPED_RESOURCES;
    const auto bytes = platform::readFile(resources / "manifest.json");
    ASSERT_TRUE(bytes);
    const auto manifest = ModelManifest::decode(*bytes);
    ASSERT_TRUE(manifest);

    std::vector<std::string> ids;
    const std::regex sha256("[0-9a-f]{64}");
    for (const auto& model : manifest->models) {
        SCOPED_TRACE(model.id);
        ids.push_back(model.id);
        EXPECT_TRUE(platform::isPlainFileName(model.id));
        EXPECT_GT(model.sizeBytes, 0);
        EXPECT_GT(model.ramEstimateBytes, 0);
        EXPECT_FALSE(model.supportedLanguages.empty());
        // The licence names its text file without an extension, and the test looks for that name
        // plus ".txt".
        EXPECT_TRUE(std::filesystem::is_regular_file(resources / (model.license.textFile + ".txt")));
        if (model.sha256) {
            EXPECT_TRUE(std::regex_match(*model.sha256, sha256));
        }
        if (model.type == "polish") {
            ASSERT_TRUE(model.downloadURL);
            EXPECT_TRUE(model.downloadURL->starts_with("https://"));
        } else {
            // Transcription models come through the speech package.
            EXPECT_FALSE(model.downloadURL);
        }
    }
    // The IDs come in manifest order, and exactly these three must be shipped.
    EXPECT_EQ(ids, (std::vector<std::string>{"parakeet-tdt-0.6b-v3", "qwen3-1.7b-q4km", "qwen3-4b-q4km"}));
}

TEST(ShippedManifest, OnThisPlatformNoTranscriptionEngineCanRunAndEveryLocalPolishModelCan)
{
    const auto bytes = platform::readFile(std::filesystem::path(PARLANE_SHIPPED_RESOURCES) / "manifest.json");
    ASSERT_TRUE(bytes);
    const auto manifest = ModelManifest::decode(*bytes);
    ASSERT_TRUE(manifest);
    // The platform's own answers: no Core ML runtime, no system transcriber, no on-device language model.
    const auto engines = Engine::catalog(manifest->models, std::int64_t{16} << 30, SystemEngines());
    // The catalogue holds more entries than the three manifest models.
    ASSERT_EQ(engines.size(), 5u);
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.id);
        // Only polish engines that are not built in may run. Every other engine must carry a
        // reason it is unavailable.
        const bool runs = engine.role == EngineRole::polish && !engine.isBuiltIn;
        EXPECT_EQ(engine.unavailableReason.has_value(), !runs);
    }
    EXPECT_EQ(engines[0].id, "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(engines[0].unavailableReason,
              "Parakeet TDT 0.6B v3 is compiled for Apple's Core ML, which this system does not have.");
}
