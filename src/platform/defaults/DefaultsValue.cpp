/*
 * Converts a property-list value to a Boolean, an integer or a double, accepting other scalar
 * kinds and numeric strings. Data, dates, arrays and dictionaries give nothing.
 */
#include "platform/defaults/DefaultsValue.h"

#include <cstdlib>

namespace parlane::platform {

namespace {

std::optional<double> numberInText(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "12" parses, but "12px" and "" do not. strtod also takes
    // leading spaces, exponents such as "1e3", and "inf".
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

} // namespace

std::optional<bool> DefaultsValue::asBool() const
{
    if (auto b = get<bool>())
        return *b;
    if (auto i = get<std::int64_t>())
        return *i != 0;
    if (auto d = get<double>())
        return *d != 0.0;
    if (auto s = get<std::string>()) {
        // Only these six spellings count as true words. "no", "NO" and "false" fall through, fail
        // as numbers and become false.
        if (*s == "YES" || *s == "yes" || *s == "true" || *s == "TRUE" || *s == "Y" || *s == "y")
            return true;
        if (auto n = numberInText(*s))
            return *n != 0.0;
        // A string is never empty of a result: text that is neither a known word nor a number
        // reads as false, not as nothing.
        return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> DefaultsValue::asInteger() const
{
    if (auto i = get<std::int64_t>())
        return *i;
    if (auto d = get<double>())
        return static_cast<std::int64_t>(*d);
    if (auto b = get<bool>())
        return *b ? 1 : 0;
    if (auto s = get<std::string>())
        if (auto n = numberInText(*s))
            return static_cast<std::int64_t>(*n);
    return std::nullopt;
}

std::optional<double> DefaultsValue::asDouble() const
{
    if (auto d = get<double>())
        return *d;
    if (auto i = get<std::int64_t>())
        return static_cast<double>(*i);
    if (auto b = get<bool>())
        return *b ? 1.0 : 0.0;
    // A non-numeric string gives nothing here, unlike asBool, which reads it as false.
    if (auto s = get<std::string>())
        return numberInText(*s);
    return std::nullopt;
}

} // namespace parlane::platform
