/*
 * Turns a locale identifier into a readable name through ICU: the identifier is parsed as a BCP 47
 * tag and then named in the language of the display locale.
 */
#include "platform/language/LocaleNames.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace parlane::platform {

std::optional<std::string> localeDisplayName(std::string_view identifier, std::string_view inLocale)
{
    std::string tag(identifier);
    // The tag parser reads BCP 47, whose only separator is the hyphen, so "fr_CA" is rewritten to
    // "fr-CA" first.
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    // A tag that parses but has an empty language subtag names no language, so it gets no name.
    if (U_FAILURE(status) || locale.isBogus() || std::string_view(locale.getLanguage()).empty())
        return std::nullopt;
    const icu::Locale display(std::string(inLocale).c_str());
    icu::UnicodeString name;
    locale.getDisplayName(display, name);
    std::string out;
    name.toUTF8String(out);
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace parlane::platform
