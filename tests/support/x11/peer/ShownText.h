#pragma once
// How the X11 tests' peer prints a text it read: as it is up to 200 bytes, else "<length> bytes <FNV-1a hash in
// hex>", so that a line stays a line; the tests build their expected lines the same way.

#include <cstdint>
#include <cstdio>
#include <string>

namespace parlane::testing {

inline std::string shownText(const std::string& text)
{
    if (text.size() <= 200)
        return text;
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(text.size()) + " bytes " + hex;
}

} // namespace parlane::testing
