#pragma once

#include "model/RawEnum.h"

namespace parlane {

// Where a Style comes from: shipped and fixed (only Verbatim), shipped and
// editable (also a stored rework of a shipped Style), or made by the user.
enum class StyleOrigin { builtIn, bundled, custom };

template <>
struct RawEnumTraits<StyleOrigin> {
    static constexpr std::array<std::string_view, 3> raw{"builtIn", "bundled", "custom"};
};

} // namespace parlane
