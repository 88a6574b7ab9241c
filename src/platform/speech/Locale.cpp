/*
 * Turns POSIX locale names and language tags into Locale values with ICU, and reads the preferred
 * languages and current region from the locale environment variables. fromIdentifier cuts off the
 * encoding and modifier, changes underscores to hyphens, lets ICU parse the text, and passes the
 * subtags to fromComponents. fromComponents sets each part's case and builds the underscore
 * identifier that equality compares. preferredLanguages and currentRegion both read the
 * environment's values through fromIdentifier.
 */
#include "platform/speech/Locale.h"

#include "platform/base/AsciiText.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace parlane::platform {

namespace {

std::string upper(std::string text)
{
    // Each char goes through unsigned char because std::toupper's argument must fit in unsigned
    // char (or be EOF).
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as empty, so callers treat unset and empty alike.
    return value ? value : "";
}

} // namespace

Locale Locale::fromIdentifier(std::string_view identifier)
{
    // When neither '.' nor '@' is present, find_first_of gives npos and substr keeps the whole
    // text: "de_DE.UTF-8@euro" becomes "de_DE", "en-US" stays "en-US".
    std::string text(identifier);
    // POSIX names carry an encoding and a modifier: "de_DE.UTF-8@euro".
    text = text.substr(0, text.find_first_of(".@"));
    Locale locale;
    // The identifier keeps the full original text, so "C.UTF-8" gives a locale without a language
    // whose identifier is "C.UTF-8".
    if (text.empty() || text == "C" || text == "POSIX") {
        locale.identifier_ = std::string(identifier);
        return locale;
    }
    // Both spellings read as a language tag, so scripts, variants and extensions land where they belong.
    std::replace(text.begin(), text.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale parsed = icu::Locale::forLanguageTag(text.c_str(), status);
    // A failed or bogus parse gives an empty language, which the size check below turns away.
    const std::string language = U_FAILURE(status) || parsed.isBogus() ? "" : parsed.getLanguage();
    const bool letters = std::all_of(language.begin(), language.end(), [](unsigned char c) { return std::isalpha(c); });
    if (language.size() < 2 || language.size() > 8 || !letters) {
        locale.identifier_ = std::string(identifier);
        return locale;
    }
    // ICU gives empty strings for absent subtags; these become none so fromComponents leaves those
    // parts unset.
    auto part = [](const char* value) { return *value ? std::optional<std::string>(value) : std::nullopt; };
    return fromComponents(language, part(parsed.getCountry()), part(parsed.getScript()), part(parsed.getVariant()));
}

Locale Locale::fromComponents(std::optional<std::string> languageCode, std::optional<std::string> region,
                              std::optional<std::string> script, std::optional<std::string> variant)
{
    Locale locale;
    if (languageCode && !languageCode->empty())
        locale.languageCode_ = asciiLowercased(*languageCode);
    if (script && !script->empty()) {
        std::string titled = asciiLowercased(*script);
        // titled is not empty here, so index 0 exists: "HANT" becomes "hant", then "Hant".
        titled[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(titled[0])));
        locale.script_ = std::move(titled);
    }
    if (region && !region->empty())
        locale.region_ = upper(*region);
    if (variant && !variant->empty())
        locale.variant_ = upper(*variant);
    // ICU's base name: a variant without a region keeps the region's place empty ("de__1901").
    locale.identifier_ = locale.languageCode_.value_or("");
    if (locale.script_)
        locale.identifier_ += "_" + *locale.script_;
    if (locale.region_ || locale.variant_)
        locale.identifier_ += "_" + locale.region_.value_or("");
    if (locale.variant_)
        locale.identifier_ += "_" + *locale.variant_;
    return locale;
}

std::string Locale::languageTag() const
{
    if (!languageCode_)
        return identifier_;
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the underscore identifier and writes BCP 47, so "zh_Hant_TW" becomes "zh-Hant-TW".
    const icu::Locale locale(identifier_.c_str());
    std::string tag = locale.toLanguageTag<std::string>(status);
    if (U_SUCCESS(status) && !tag.empty())
        return tag;
    // Used only when ICU fails; the replace also turns the "_" between joined variant subtags into
    // "-".
    std::string joined = *languageCode_;
    for (const auto* part : {&script_, &region_, &variant_})
        if (*part)
            joined += "-" + **part;
    std::replace(joined.begin(), joined.end(), '_', '-');
    return joined;
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> entries;
    const std::string list = environment("LANGUAGE");
    // Empty parts, as in "de::en" or a trailing colon, are skipped by end > start; "de:en" yields
    // "de" then "en", and an empty list yields nothing.
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const std::string value = environment(name); !value.empty())
            entries.push_back(value);

    std::vector<std::string> out;
    for (const auto& entry : entries) {
        const Locale locale = Locale::fromIdentifier(entry);
        if (!locale.languageCode())
            continue;
        // Repeats are found by identifier, so "de_DE.UTF-8" and "de-DE" collapse into one "de_DE"
        // at the first one's place.
        if (std::find(out.begin(), out.end(), locale.identifier()) == out.end())
            out.push_back(locale.identifier());
    }
    return out;
}

std::optional<std::string> currentRegion()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = environment(name);
        // A variable with no region still decides: LC_ALL=de with LANG=de_DE gives none.
        if (value.empty())
            continue;
        // The first variable that is set decides, as it decides the locale.
        return Locale::fromIdentifier(value).region();
    }
    return std::nullopt;
}

} // namespace parlane::platform
