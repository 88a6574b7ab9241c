#pragma once

#include "model/RawEnum.h"

namespace parlane {

// A liberty a Style grants the polish engine. The declaration order is the
// order allowances are stored and shown in.
enum class StyleAllowance { greetingSignOff, paragraphBreaks, bulletLists, fewerWords, shortenIdeas, translate };

template <>
struct RawEnumTraits<StyleAllowance> {
    static constexpr std::array<std::string_view, 6> raw{"greetingSignOff", "paragraphBreaks", "bulletLists",
                                                         "fewerWords",      "shortenIdeas",    "translate"};
};

} // namespace parlane
