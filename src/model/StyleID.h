#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace parlane {

// A Style's identifier: any text, unchecked. The shipped Styles use
// "verbatim", "magic", "message", "plain" and "email"; a user's own Style
// has an upper-case UUID.
struct StyleID {
    std::string rawValue;

    StyleID() = default;
    explicit StyleID(std::string raw) : rawValue(std::move(raw)) {}

    friend bool operator==(const StyleID&, const StyleID&) = default;
    friend auto operator<=>(const StyleID&, const StyleID&) = default;
};

} // namespace parlane

template <>
struct std::hash<parlane::StyleID> {
    std::size_t operator()(const parlane::StyleID& id) const noexcept { return std::hash<std::string>{}(id.rawValue); }
};
