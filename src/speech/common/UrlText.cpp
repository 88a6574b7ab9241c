/*
 * Checks every character of the text first, then peels it from the left. A scheme is taken when a
 * colon comes before any '/', '?' or '#'. After "//" comes an authority, split into user info
 * (discarded), host and port. Whatever remains is kept as the path. Any malformed piece makes
 * parse return nothing.
 */
#include "speech/common/UrlText.h"

#include <cctype>

namespace murmurik {
namespace {

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool allowedCharacter(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    // Letters, digits and these marks are the only characters accepted, so spaces and bytes
    // outside ASCII are refused.
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(c) != std::string_view::npos;
}

bool wellFormedCharacters(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!allowedCharacter(c))
            return false;
        // Each '%' needs two hex digits after it: "a%41" passes, while "a%4" and "a%G1" fail.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return false;
    }
    // At most one '#' may appear.
    return text.find('#') == std::string_view::npos || text.find('#') == text.rfind('#');
}

bool validScheme(std::string_view scheme)
{
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

} // namespace

std::optional<UrlText> UrlText::parse(std::string_view text)
{
    if (text.empty() || !wellFormedCharacters(text))
        return std::nullopt;
    UrlText url;
    std::string_view rest = text;
    const auto schemeEnd = rest.find(':');
    const auto firstDelimiter = rest.find_first_of("/?#");
    if (schemeEnd != std::string_view::npos && schemeEnd < firstDelimiter) {
        if (!validScheme(rest.substr(0, schemeEnd)))
            return std::nullopt;
        url.scheme = std::string(rest.substr(0, schemeEnd));
        rest.remove_prefix(schemeEnd + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto authorityEnd = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, authorityEnd);
        // The rest keeps its delimiter, so the path starts with '/', '?' or '#'.
        rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host = authority;
        // A bracketed host keeps its brackets, and only ":port" or nothing may follow the ']'.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            host = authority.substr(0, close + 1);
            authority.remove_prefix(close + 1);
            if (!authority.empty() && authority[0] != ':')
                return std::nullopt;
        } else {
            const auto colon = authority.find(':');
            host = authority.substr(0, colon);
            authority = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
        }
        // Brackets anywhere in a host that is not in the bracketed form are refused.
        if (host.find_first_of("[]") != std::string_view::npos && !host.starts_with('['))
            return std::nullopt;
        if (!authority.empty()) {
            const auto digits = authority.substr(1);
            // At most five digits are allowed, so the sum below cannot overflow an int before the
            // 65535 check. "h:" with no digits leaves the port unset and is accepted.
            if (digits.size() > 5)
                return std::nullopt;
            int port = 0;
            for (char c : digits) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (!digits.empty()) {
                if (port > 65535)
                    return std::nullopt;
                url.port = port;
            }
        }
        if (!host.empty())
            url.host = std::string(host);
    }
    url.path = std::string(rest);
    return url;
}

} // namespace murmurik
