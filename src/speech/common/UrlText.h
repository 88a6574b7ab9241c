#pragma once
// Checks and splits address texts the way a strict URL parser does: no
// escaping, no repair. Text that is not a well-formed URL yields nothing.
#include <optional>
#include <string>
#include <string_view>

namespace murmurik {

struct UrlText {
    std::string scheme; // empty for a relative reference
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path; // path, query and fragment as they stand

    static std::optional<UrlText> parse(std::string_view text);
    static bool isValid(std::string_view text) { return parse(text).has_value(); }
};

} // namespace murmurik
