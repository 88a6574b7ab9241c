#pragma once
// A 128-bit identifier over libuuid; its text form is the upper-case 36-character one.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

class Uuid {
public:
    // The nil identifier (all zero bytes).
    Uuid() = default;
    // A new random identifier.
    static Uuid random();
    // Parses "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either case; nothing for any other text.
    static std::optional<Uuid> fromString(std::string_view text);
    // From 16 raw bytes.
    static Uuid fromBytes(const std::array<std::uint8_t, 16>& bytes);

    // Upper-case text, 8-4-4-4-12 hex digits.
    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    friend bool operator==(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace parlane::platform

template <>
struct std::hash<parlane::platform::Uuid> {
    std::size_t operator()(const parlane::platform::Uuid& id) const noexcept;
};
