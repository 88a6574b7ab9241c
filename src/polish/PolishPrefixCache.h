#pragma once
// Vocabulary of the prompt-prefix cache: the speculative engine keeps the key-value state of a prompt's fixed
// prefix (system turn and worked examples) between runs and reuses it when the next run's key matches.

#include "model/RawEnum.h"
#include "polish/PolishPromptBuilder.h"

#include <array>
#include <cstdint>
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

// The switch, PolishSwitches::isPrefixCacheEnabled, is in PolishSwitches.h with the engine's other switches.

} // namespace PolishPrefixCache

template <>
struct RawEnumTraits<PolishPrefixCache::Outcome> {
    static constexpr std::array<std::string_view, 3> raw{"hit", "fill", "off"};
};

} // namespace parlane
