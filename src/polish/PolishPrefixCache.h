#pragma once
// Vocabulary of the prompt-prefix cache: the speculative engine keeps the key-value state of a prompt's fixed
// prefix (system turn and worked examples) between runs and reuses it when the next run's key matches.

#include "model/RawEnum.h"
#include "polish/PolishPromptBuilder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

namespace PolishPrefixCache {

// What identifies a reusable prefix.
struct Key {
    std::string modelID;
    PolishPromptBuilder::Surface surface;
    ExampleLanguage language = ExampleLanguage::english;

    friend bool operator==(const Key&, const Key&) = default;
};

// Handed to the engine at the start of a run: the key and the prefix text it stands for.
struct Request {
    Key key;
    std::string prefix;

    friend bool operator==(const Request&, const Request&) = default;
};

// The one prefix whose state the engine holds, at positions 0 ..< tokens.size() of sequence 0.
struct Entry {
    Key key;
    std::vector<int32_t> tokens;

    friend bool operator==(const Entry&, const Entry&) = default;
};

enum class Outcome { hit, fill, off };

// Whether runs reuse the prefix: the test override, then "PARLANE_POLISH_PREFIX_CACHE" ("1" on, "0" off),
// then the defaults Boolean "polishPrefixCache", else on. Read afresh on every call.
bool isPrefixCacheEnabled();
// The in-process override; only tests write it. std::nullopt clears it.
void setPrefixCacheOverride(std::optional<bool> value);

} // namespace PolishPrefixCache

template <>
struct RawEnumTraits<PolishPrefixCache::Outcome> {
    static constexpr std::array<std::string_view, 3> raw{"hit", "fill", "off"};
};

} // namespace parlane
