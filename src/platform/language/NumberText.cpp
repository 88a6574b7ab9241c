/*
 * Formats an integer with ICU's number format for the default locale, grouping separators
 * included.
 */
#include "platform/language/NumberText.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace parlane::platform {

std::string integerText(std::int64_t value)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    // If no formatter can be made, the result is plain digits, e.g. "100009".
    if (U_FAILURE(status) || !format)
        return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace parlane::platform
