#pragma once

#include "model/RawEnum.h"

namespace parlane {

// Which kind of engine transcribes: the Parakeet recognizer of the speech
// package, or the operating system's speech transcriber.
enum class STTProvider { local, apple };

template <>
struct RawEnumTraits<STTProvider> {
    static constexpr std::array<std::string_view, 2> raw{"local", "apple"};
};

} // namespace parlane
