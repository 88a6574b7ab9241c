#pragma once
// A small locale value: language code, script, region and variant, compared by its canonical identifier
// ("zh-Hant-TW" and "zh_Hant_TW" are one locale), and the user's preferred languages and current region read
// from the locale environment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {

class Locale {
public:
    Locale() = default;
    // Any of "en_US", "en-US", "zh_Hant_TW", "de_DE.UTF-8@euro" (encoding and modifier ignored); "C", "POSIX"
    // and text that names no language give a locale without a language, whose identifier is the text as given.
    static Locale fromIdentifier(std::string_view identifier);
    // From components; a language is lower-cased, a script title-cased, a region and a variant upper-cased.
    static Locale fromComponents(std::optional<std::string> languageCode, std::optional<std::string> region,
                                 std::optional<std::string> script = std::nullopt,
                                 std::optional<std::string> variant = std::nullopt);

    // "de_DE", "en", "zh_Hant_TW", "ca_ES_VALENCIA"; for a locale without a language, the text it was made from.
    const std::string& identifier() const { return identifier_; }
    // The BCP 47 form of the identifier ("de-DE", "zh-Hant-TW", "ca-ES-valencia"), as ICU writes it; for a locale
    // without a language, the text it was made from.
    std::string languageTag() const;
    const std::optional<std::string>& languageCode() const { return languageCode_; }
    const std::optional<std::string>& script() const { return script_; }
    const std::optional<std::string>& region() const { return region_; }
    // Variant subtags joined by "_" ("VALENCIA", "1901").
    const std::optional<std::string>& variant() const { return variant_; }

    bool operator==(const Locale& other) const { return identifier_ == other.identifier_; }

private:
    std::string identifier_;
    std::optional<std::string> languageCode_;
    std::optional<std::string> script_;
    std::optional<std::string> region_;
    std::optional<std::string> variant_;
};

// The user's preferred languages, most preferred first, as identifiers: the colon-separated LANGUAGE list, then
// LC_ALL, LC_MESSAGES and LANG; entries without a language ("C", "POSIX") are skipped, repeats dropped.
std::vector<std::string> preferredLanguages();
// The current region: that of LC_ALL, else LC_MESSAGES, else LANG; none when they name none.
std::optional<std::string> currentRegion();

} // namespace parlane::platform
