/*
 * Looks up response header fields by name and reads the announced body length from them.
 */
#include "platform/http/HttpResponse.h"

#include <charconv>
#include <strings.h>

namespace parlane::platform {

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [field, value] : headers) {
        if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> HttpResponse::contentLength() const
{
    auto text = header("content-length");
    if (!text)
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars must consume the whole text: "12abc", "-1", "+5" or a value past 64 bits all give
    // nothing rather than a partial number.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

} // namespace parlane::platform
