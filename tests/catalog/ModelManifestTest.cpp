/*
 * Checks that ModelManifest::decode accepts a JSON text only when every model entry has the
 * expected shape, and refuses the whole document on any single violation. It also checks that the
 * decoded manifest's lookup by id behaves as expected. Each test builds entries from the shared
 * manifestModel fixture, changes one key, and decodes through the local helper.
 */
#include "catalog/ModelManifest.h"

#include "ManifestFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace parlane;
using nlohmann::json;

namespace {

// Serializes the value back to text, so every test goes through the same string entry point a
// manifest file would use.
std::optional<ModelManifest> decode(const json& document)
{
    return ModelManifest::decode(document.dump());
}

} // namespace

TEST(ModelManifest, DecodesEveryField)
{
    auto object = parlane::testing::manifestModel("a");
    // A null optional nested key must decode to nullopt. An unknown top-level key such as
    // someFutureKey must be ignored rather than refuse the manifest.
    object["attribution"]["creatorURL"] = nullptr;
    object["attribution"]["extraTerms"] = "terms";
    object["someFutureKey"] = {1, 2};
    const auto manifest = decode({{"models", {object}}});
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->models.size(), 1u);
    const ManifestModel& model = manifest->models[0];
    EXPECT_EQ(model.id, "a");
    EXPECT_EQ(model.displayName, "Model a");
    EXPECT_EQ(model.sizeBytes, 2497280256);
    EXPECT_EQ(model.ramEstimateBytes, 3000000000);
    EXPECT_EQ(model.recommendedMinRAMBytes, 17179869184);
    EXPECT_EQ(model.sha256, "ab");
    EXPECT_EQ(model.quantization, "Q4_K_M");
    EXPECT_EQ(model.supportedLanguages, (std::vector<std::string>{"en", "de"}));
    EXPECT_TRUE(model.usesThinkingPrefill);
    EXPECT_EQ(model.license.spdxID, "Apache-2.0");
    EXPECT_EQ(model.license.textFile, "t");
    EXPECT_EQ(model.attribution.creatorURL, std::nullopt);
    EXPECT_EQ(model.attribution.extraTerms, "terms");
    EXPECT_FALSE(model.attribution.modified);
}

TEST(ModelManifest, OptionalKeysMayBeAbsentOrNull)
{
    auto absent = parlane::testing::manifestModel("a");
    // Absent and null optional keys must decode alike. Quantization is only erased from the first
    // model, so the second keeps the fixture's value.
    absent.erase("sha256");
    absent.erase("downloadURL");
    absent.erase("quantization");
    auto null = parlane::testing::manifestModel("b");
    null["sha256"] = nullptr;
    null["downloadURL"] = nullptr;
    const auto manifest = decode({{"models", {absent, null}}});
    ASSERT_TRUE(manifest);
    for (const auto& model : manifest->models) {
        EXPECT_FALSE(model.sha256);
        EXPECT_FALSE(model.downloadURL);
    }
    EXPECT_FALSE(manifest->models[0].quantization);
    EXPECT_TRUE(manifest->models[1].quantization);

    // An empty models array is a valid, empty manifest, unlike a missing models key, which is
    // refused below.
    const auto empty = decode({{"models", json::array()}});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->models.empty());
}

TEST(ModelManifest, AnyViolationRefusesTheWholeManifest)
{
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
    };
    // Each case spoils only the second model while the first stays valid, so a refusal shows that
    // one bad entry sinks the whole manifest rather than being skipped.
    const std::vector<Case> cases{
        {"missing usesThinkingPrefill", [](json& m) { m.erase("usesThinkingPrefill"); }},
        {"sizeBytes as text", [](json& m) { m["sizeBytes"] = "2497280256"; }},
        {"sizeBytes with a fraction", [](json& m) { m["sizeBytes"] = 1.5; }},
        {"required key null", [](json& m) { m["displayName"] = nullptr; }},
        {"key in other case",
         [](json& m) {
             // Key matching is case sensitive: after the rename, the required displayName counts
             // as absent.
             m["DisplayName"] = m["displayName"];
             m.erase("displayName");
         }},
        {"language not a string",
         [](json& m) {
             m["supportedLanguages"] = {"en", 3};
         }},
        {"missing license", [](json& m) { m.erase("license"); }},
        {"licence key missing", [](json& m) { m["license"].erase("textFile"); }},
        {"modified as text", [](json& m) { m["attribution"]["modified"] = "true"; }},
        {"optional of wrong type", [](json& m) { m["sha256"] = 5; }},
        {"model not an object", [](json& m) { m = "a"; }},
    };
    for (const auto& c : cases) {
        json broken = parlane::testing::manifestModel("b");
        c.spoil(broken);
        EXPECT_FALSE(decode({{"models", {parlane::testing::manifestModel("a"), broken}}})) << c.what;
    }
    // A document without models, with the key in another case, or with truncated JSON is refused.
    EXPECT_FALSE(decode(json::object()));
    EXPECT_FALSE(decode({{"Models", json::array()}}));
    EXPECT_FALSE(ModelManifest::decode("{\"models\": ["));
}

TEST(ModelManifest, IntegersMustFitSigned64Bits)
{
    // Edits the serialized text instead of the json value, so the literal reaches the parser
    // unchanged. The search key relies on dump() writing sizeBytes with no space after the colon.
    const auto withSize = [](const std::string& size) {
        std::string text = json{{"models", {parlane::testing::manifestModel("a")}}}.dump();
        const std::string key = "\"sizeBytes\":2497280256";
        text.replace(text.find(key), key.size(), "\"sizeBytes\":" + size);
        return ModelManifest::decode(text);
    };
    ASSERT_TRUE(withSize("9223372036854775807"));
    EXPECT_EQ(withSize("9223372036854775807")->models[0].sizeBytes, INT64_MAX);
    EXPECT_EQ(withSize("-1")->models[0].sizeBytes, -1);
    // One past INT64_MAX is refused even though it fits an unsigned 64-bit integer, while a
    // negative size such as -1 is accepted.
    EXPECT_FALSE(withSize("9223372036854775808"));
    EXPECT_FALSE(withSize("18446744073709551616"));
}

TEST(ModelManifest, LookupTakesTheFirstOfEqualIds)
{
    auto second = parlane::testing::manifestModel("a");
    second["displayName"] = "Second";
    const auto manifest =
        decode({{"models", {parlane::testing::manifestModel("a"), second, parlane::testing::manifestModel("b")}}});
    ASSERT_TRUE(manifest);
    // Two entries share id a: lookup returns the first (Model a, not Second), and ids compare
    // case-sensitively, so A finds nothing.
    ASSERT_NE(manifest->model("a"), nullptr);
    EXPECT_EQ(manifest->model("a")->displayName, "Model a");
    EXPECT_EQ(manifest->model("b")->displayName, "Model b");
    EXPECT_EQ(manifest->model("A"), nullptr);
}
