#pragma once
// A key chord in the form the hot-key kit stores: a Carbon virtual key code and a Carbon modifier mask.

#include <cstdint>

namespace parlane::platform {

namespace carbon {
// Modifier mask bits.
inline constexpr std::uint32_t cmdKey = 0x100;
inline constexpr std::uint32_t shiftKey = 0x200;
inline constexpr std::uint32_t optionKey = 0x800;
inline constexpr std::uint32_t controlKey = 0x1000;
inline constexpr std::uint32_t allModifiers = cmdKey | shiftKey | optionKey | controlKey;

// Virtual key codes (positions of the ANSI keyboard) that the application names.
namespace key {
inline constexpr std::uint32_t a = 0;
inline constexpr std::uint32_t h = 4;
inline constexpr std::uint32_t v = 9;
inline constexpr std::uint32_t r = 15;
inline constexpr std::uint32_t y = 16;
inline constexpr std::uint32_t one = 18;
inline constexpr std::uint32_t p = 35;
inline constexpr std::uint32_t returnKey = 36;
inline constexpr std::uint32_t tab = 48;
inline constexpr std::uint32_t space = 49;
inline constexpr std::uint32_t deleteKey = 51;
inline constexpr std::uint32_t escape = 53;
inline constexpr std::uint32_t keypadEnter = 76;
inline constexpr std::uint32_t f1 = 122;
inline constexpr std::uint32_t home = 115;
inline constexpr std::uint32_t pageUp = 116;
inline constexpr std::uint32_t forwardDelete = 117;
inline constexpr std::uint32_t end = 119;
inline constexpr std::uint32_t pageDown = 121;
inline constexpr std::uint32_t leftArrow = 123;
inline constexpr std::uint32_t rightArrow = 124;
inline constexpr std::uint32_t downArrow = 125;
inline constexpr std::uint32_t upArrow = 126;
} // namespace key
} // namespace carbon

struct KeyChord {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0; // Carbon mask

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

} // namespace parlane::platform
