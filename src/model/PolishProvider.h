#pragma once

#include "model/RawEnum.h"

namespace parlane {

// Which kind of engine polishes: a local model on llama.cpp, or the
// operating system's on-device model.
enum class PolishProvider { local, apple };

template <>
struct RawEnumTraits<PolishProvider> {
    static constexpr std::array<std::string_view, 2> raw{"local", "apple"};
};

} // namespace parlane
