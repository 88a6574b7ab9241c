#include "platform/speech/Locale.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace parlane::platform {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

Locale Locale::fromIdentifier(std::string_view identifier)
{
    std::string text(identifier);
    // POSIX names carry an encoding and a modifier: "de_DE.UTF-8@euro".
    text = text.substr(0, text.find_first_of(".@"));
    std::replace(text.begin(), text.end(), '-', '_');
    Locale locale;
    if (text.empty() || text == "C" || text == "POSIX") {
        locale.identifier_ = std::string(identifier);
        return locale;
    }
    const icu::Locale parsed(text.c_str());
    const std::string language = parsed.isBogus() ? "" : parsed.getLanguage();
    const bool letters = std::all_of(language.begin(), language.end(), [](unsigned char c) { return std::isalpha(c); });
    if (language.size() < 2 || language.size() > 8 || !letters) {
        locale.identifier_ = std::string(identifier);
        return locale;
    }
    const std::string country = parsed.getCountry();
    return fromComponents(language, country.empty() ? std::nullopt : std::optional<std::string>(country));
}

Locale Locale::fromComponents(std::optional<std::string> languageCode, std::optional<std::string> region)
{
    Locale locale;
    if (languageCode && !languageCode->empty())
        locale.languageCode_ = lower(*languageCode);
    if (region && !region->empty())
        locale.region_ = upper(*region);
    locale.identifier_ = locale.languageCode_.value_or("");
    if (locale.region_)
        locale.identifier_ += "_" + *locale.region_;
    return locale;
}

std::string Locale::languageTag() const
{
    if (!languageCode_)
        return identifier_;
    return region_ ? *languageCode_ + "-" + *region_ : *languageCode_;
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> entries;
    const std::string list = environment("LANGUAGE");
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
        if (std::find(out.begin(), out.end(), locale.identifier()) == out.end())
            out.push_back(locale.identifier());
    }
    return out;
}

std::optional<std::string> currentRegion()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = environment(name);
        if (value.empty())
            continue;
        // The first variable that is set decides, as it decides the locale.
        return Locale::fromIdentifier(value).region();
    }
    return std::nullopt;
}

} // namespace parlane::platform
