/*
 * Tests version comparison, feed parsing and the loading of update settings from a file.
 * compareVersions gives no ordering for malformed input, and parse throws UpdateError when the
 * feed lacks a valid version or an https release page. In these cases load gives settings only for
 * the file with a feed address and a 32-byte base64 key.
 */
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdateSettings.h"

#include "platform/files/FileOps.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace parlane::platform;
using parlane::testing::TempDir;

TEST(UpdateFeed, VersionsCompareNumberByNumber)
{
    using O = std::strong_ordering;
    // Versions compare as dot-separated numbers: missing trailing parts count as zero and leading
    // zeros are ignored, so "1.2" equals "1.2.0" and "2" is less than "10". Any letter, sign,
    // empty part or trailing dot gives no ordering.
    const std::vector<std::tuple<std::string, std::string, std::optional<O>>> cases{
        {"1.10", "1.9", O::greater},   {"1.2", "1.2.0", O::equal},    {"1.2.1", "1.2", O::greater},
        {"0.9.9", "1.0", O::less},     {"2", "10", O::less},          {"01.2", "1.2", O::equal},
        {"1.2a", "1.2", std::nullopt}, {"", "1", std::nullopt},       {"1..2", "1.2", std::nullopt},
        {"-1", "1", std::nullopt},     {"1.2.", "1.2", std::nullopt},
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(compareVersions(a, b), expected) << a << " vs " << b;
}

TEST(UpdateFeed, ParsesOnlyAWellFormedFeedWithASecureReleasePage)
{
    const auto feed =
        UpdateFeed::parse(R"({"version":"1.4.2","releasePage":"https://example.org/r/1.4.2","notes":"Faster."})");
    EXPECT_EQ(feed.version, "1.4.2");
    EXPECT_EQ(feed.releasePage, "https://example.org/r/1.4.2");
    EXPECT_EQ(feed.notes, "Faster.");
    // Notes are optional, and without them the field is empty.
    EXPECT_FALSE(UpdateFeed::parse(R"({"version":"2","releasePage":"https://example.org/"})").notes);
    for (const char* bad : {"", "[]", "{", R"({"releasePage":"https://example.org/"})",
                            R"({"version":"two","releasePage":"https://example.org/"})",
                            R"({"version":"2","releasePage":"http://example.org/"})",
                            R"x({"version":"2","releasePage":"javascript:alert(1)"})x", R"({"version":"2"})"})
        EXPECT_THROW(UpdateFeed::parse(bad), UpdateError) << bad;
}

TEST(UpdateSettings, NoFeedOrNoUsableKeyMeansNoUpdater)
{
    TempDir dir;
    const auto file = dir / "updates.json";
    // A missing file gives no settings rather than an error.
    EXPECT_FALSE(UpdateSettings::load(file));
    const std::string key = "ICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICA="; // 32 bytes
    const std::vector<std::pair<std::string, bool>> cases{
        {R"({"feed":"","publicKey":""})", false},
        {R"({"feed":"https://example.org/f.json","publicKey":"not base64!"})", false},
        {R"({"feed":"https://example.org/f.json","publicKey":"AAAA"})", false},
        {"not json", false},
        {R"({"feed":"https://example.org/f.json","publicKey":")" + key + "\"}", true},
    };
    for (const auto& [text, usable] : cases) {
        writeFileAtomically(file, text);
        EXPECT_EQ(UpdateSettings::load(file).has_value(), usable) << text;
    }
    const auto settings = UpdateSettings::load(file);
    ASSERT_TRUE(settings);
    // When no signature is given, it is the feed address with ".sig" appended.
    EXPECT_EQ(settings->signature, "https://example.org/f.json.sig");
    EXPECT_EQ(settings->publicKey, std::vector<std::uint8_t>(32, ' '));
    // An explicit signature address replaces the derived one.
    writeFileAtomically(file, R"({"feed":"https://e.org/f","signature":"https://e.org/s","publicKey":")" + key + "\"}");
    EXPECT_EQ(UpdateSettings::load(file)->signature, "https://e.org/s");
}
