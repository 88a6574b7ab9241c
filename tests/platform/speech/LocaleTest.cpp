/*
 * Checks how Locale parses names written with underscores or hyphens: separators, codesets and
 * modifiers, scripts, variants and extensions. It covers the identifier and language tag each
 * gives, equality, and building from components. It also checks the preferred languages and region
 * read from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
 */
#include "platform/speech/Locale.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using parlane::platform::Locale;
using parlane::testing::ScopedEnv;

TEST(Locale, IdentifiersAndComponents)
{
    struct Case {
        const char* text;
        const char* identifier;
        std::optional<std::string> language;
        std::optional<std::string> region;
    };
    // Hyphen and underscore read alike, and a codeset and @ modifier are dropped. C, POSIX,
    // C.UTF-8, empty and unparseable text keep their text as identifier, with no language or
    // region.
    const Case cases[] = {
        {"en-GB", "en_GB", "en", "GB"},
        {"en_GB", "en_GB", "en", "GB"},
        {"de_DE.UTF-8@euro", "de_DE", "de", "DE"},
        {"fr", "fr", "fr", std::nullopt},
        {"C", "C", std::nullopt, std::nullopt},
        {"POSIX", "POSIX", std::nullopt, std::nullopt},
        {"C.UTF-8", "C.UTF-8", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
        {"%%", "%%", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto locale = Locale::fromIdentifier(c.text);
        EXPECT_EQ(locale.identifier(), c.identifier) << c.text;
        EXPECT_EQ(locale.languageCode(), c.language) << c.text;
        EXPECT_EQ(locale.region(), c.region) << c.text;
    }
    EXPECT_EQ(Locale::fromIdentifier("en-GB"), Locale::fromIdentifier("en_GB"));
    EXPECT_NE(Locale::fromIdentifier("en-GB"), Locale::fromIdentifier("en"));
    // Components are normalized, with the language lowered and the region raised.
    EXPECT_EQ(Locale::fromComponents("DE", "at").identifier(), "de_AT");
}

TEST(Locale, ScriptsAndVariantsSurviveIntoTheLanguageTag)
{
    struct Case {
        const char* text;
        const char* identifier;
        const char* tag;
        std::optional<std::string> script;
        std::optional<std::string> variant;
    };
    // Scripts come out title-cased. A variant is upper-case in the identifier but lower-case in
    // the tag, and one with no region leaves an empty region slot, giving de__1901. A -u-
    // extension is dropped.
    const Case cases[] = {
        {"zh_Hant_TW", "zh_Hant_TW", "zh-Hant-TW", "Hant", std::nullopt},
        {"zh-Hant-TW", "zh_Hant_TW", "zh-Hant-TW", "Hant", std::nullopt},
        {"zh-hans", "zh_Hans", "zh-Hans", "Hans", std::nullopt},
        {"sr_Latn_RS", "sr_Latn_RS", "sr-Latn-RS", "Latn", std::nullopt},
        {"ca_ES_VALENCIA", "ca_ES_VALENCIA", "ca-ES-valencia", std::nullopt, "VALENCIA"},
        {"de-1901", "de__1901", "de-1901", std::nullopt, "1901"},
        {"en-US-u-ca-gregory", "en_US", "en-US", std::nullopt, std::nullopt},
        {"fr_CA", "fr_CA", "fr-CA", std::nullopt, std::nullopt},
        {"de_DE.UTF-8@euro", "de_DE", "de-DE", std::nullopt, std::nullopt},
        {"ja", "ja", "ja", std::nullopt, std::nullopt},
        {"C", "C", "C", std::nullopt, std::nullopt},
        {"", "", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto locale = Locale::fromIdentifier(c.text);
        EXPECT_EQ(locale.identifier(), c.identifier) << c.text;
        EXPECT_EQ(locale.languageTag(), c.tag) << c.text;
        EXPECT_EQ(locale.script(), c.script) << c.text;
        EXPECT_EQ(locale.variant(), c.variant) << c.text;
        // The tag reads back as the same locale.
        EXPECT_EQ(Locale::fromIdentifier(locale.languageTag()), locale) << c.text;
    }
    // The script takes part in equality, so leaving it out gives a different locale.
    EXPECT_NE(Locale::fromIdentifier("zh_Hant_TW"), Locale::fromIdentifier("zh_TW"));
    EXPECT_EQ(Locale::fromComponents("SR", "rs", "LATN").identifier(), "sr_Latn_RS");
}

TEST(Locale, PreferredLanguagesAndRegionFromTheEnvironment)
{
    // LANGUAGE lists locales split at colons, skipping the empty entry. C in LC_MESSAGES adds
    // none, and LANG's locale comes last, without its codeset.
    ScopedEnv language("LANGUAGE", "de_AT:fr::en");
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", "C");
    ScopedEnv lang("LANG", "en_GB.UTF-8");
    EXPECT_EQ(parlane::platform::preferredLanguages(), (std::vector<std::string>{"de_AT", "fr", "en", "en_GB"}));
    EXPECT_EQ(parlane::platform::currentRegion(), std::nullopt) << "LC_MESSAGES=C decides and names no region";

    ScopedEnv noMessages("LC_MESSAGES", nullptr);
    // With LC_MESSAGES removed and LC_ALL unset, the region comes from LANG.
    EXPECT_EQ(parlane::platform::currentRegion(), "GB");
    ScopedEnv allPosix("LC_ALL", "POSIX");
    ScopedEnv noLanguage("LANGUAGE", nullptr);
    // With LANGUAGE removed and LC_ALL set to POSIX, LANG's locale is still listed, and is the
    // only one.
    EXPECT_EQ(parlane::platform::preferredLanguages(), (std::vector<std::string>{"en_GB"}));
}
