#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace parlane {

// Enums stored as text. Each such enum lists its cases from 0 in declaration
// order and specialises RawEnumTraits with the raw text of every case:
//   template <> struct RawEnumTraits<E> {
//       static constexpr std::array<std::string_view, N> raw{"a", "b"};
//   };
template <class E>
struct RawEnumTraits;

template <class E>
constexpr std::string_view toRaw(E value)
{
    return RawEnumTraits<E>::raw[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match against the raw texts; anything else is no value.
template <class E>
constexpr std::optional<E> fromRaw(std::string_view text)
{
    const auto& raw = RawEnumTraits<E>::raw;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <class E>
constexpr auto allCases()
{
    constexpr std::size_t count = RawEnumTraits<E>::raw.size();
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i) {
        cases[i] = static_cast<E>(i);
    }
    return cases;
}

} // namespace parlane
