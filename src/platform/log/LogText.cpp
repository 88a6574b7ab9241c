#include "platform/log/LogText.h"

#include "platform/base/Utf8Text.h"

#include <fmt/format.h>

namespace parlane::platform {

namespace {

// How one character (or one stray byte) of `text`'s start is written; `used` is how many bytes it took.
std::string_view written(std::string_view text, std::size_t& used, char (&escape)[8])
{
    const auto lead = static_cast<unsigned char>(text[0]);
    used = utf8SequenceLength(text);
    if (used == 0) {
        used = 1;
        fmt::format_to_n(escape, sizeof escape, "\\x{:02x}", lead);
        return {escape, 4};
    }
    if (used == 1 && lead >= 0x20 && lead != 0x7f)
        return text.substr(0, 1);
    if (used == 1) {
        switch (lead) {
        case '\n': return "\\n";
        case '\t': return "\\t";
        case '\r': return "\\r";
        default: fmt::format_to_n(escape, sizeof escape, "\\x{:02x}", lead); return {escape, 4};
        }
    }
    // U+0080 to U+009F: controls too, some terminals take U+009B as the start of a command.
    if (used == 2 && lead == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) {
        fmt::format_to_n(escape, sizeof escape, "\\u{:04x}", static_cast<unsigned char>(text[1]));
        return {escape, 6};
    }
    return text.substr(0, used);
}

} // namespace

std::string logText(std::string_view text, std::size_t bound)
{
    std::string out;
    out.reserve(std::min(text.size(), bound) + 16);
    char escape[8];
    for (std::string_view rest = text; !rest.empty();) {
        std::size_t used = 0;
        const std::string_view piece = written(rest, used, escape);
        if (out.size() + piece.size() > bound) {
            out += fmt::format(" … (cut: {} bytes in all)", text.size());
            break;
        }
        out += piece;
        rest.remove_prefix(used);
    }
    return out;
}

} // namespace parlane::platform
