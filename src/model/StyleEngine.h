#pragma once

#include "model/PolishProvider.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parlane {

// The polish engine a Style asks for. A Style without one uses the app's
// engine (the one chosen in the preferences).
struct StyleEngine {
    PolishProvider provider = PolishProvider::local;
    // The catalogue id of a local model; only with provider local.
    std::optional<std::string> localModelID;

    // The operating system's on-device model.
    static const StyleEngine apple;

    // Reads the stored form: "apple" (anything after a colon is ignored) or
    // "local:<model id>" (the id may itself hold colons). Anything else,
    // including "local" without an id or another letter case, is no engine.
    static std::optional<StyleEngine> fromRaw(std::string_view raw);

    // The stored form: "apple", or "local:" followed by the model id.
    std::string toRaw() const;

    friend bool operator==(const StyleEngine&, const StyleEngine&) = default;
};

inline const StyleEngine StyleEngine::apple{PolishProvider::apple, std::nullopt};

// The stored form of an optional engine: absent for the app's engine.
std::optional<std::string> engineRaw(const std::optional<StyleEngine>& engine);

} // namespace parlane

template <>
struct std::hash<parlane::StyleEngine> {
    std::size_t operator()(const parlane::StyleEngine& engine) const noexcept
    {
        std::size_t seed = std::hash<std::string_view>{}(parlane::toRaw(engine.provider));
        auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(engine.localModelID.has_value() ? 1 : 0);
        if (engine.localModelID) {
            mix(std::hash<std::string>{}(*engine.localModelID));
        }
        return seed;
    }
};
