#include "platform/base/ShownText.h"

namespace parlane::platform {

std::string boundedText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    static constexpr std::string_view ellipsis = "\u2026";
    std::size_t end = limit > ellipsis.size() ? limit - ellipsis.size() : 0;
    // Back to the start of the character the cut falls in: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + std::string(ellipsis);
}

} // namespace parlane::platform
