/*
 * Lists the reasons a polished text can be set aside and pairs each case with the text a take
 * stores for it, so toRaw and fromRaw can convert between the two by position.
 */
#pragma once

#include "model/RawEnum.h"

namespace parlane {

// Why a polished text was not used. A take stores the raw value (the case name).
enum class PolishFallbackReason {
    emptyOutput,
    promptLeak,
    vocabOverlap,
    wrongLanguage,
    answeredInstead,
    abandonedInput,
    lengthFloor,
    incompleteStream,
    truncated,
    timedOut,
    cancelled,
    overflow,
    engineUnavailable,
};

template <>
struct RawEnumTraits<PolishFallbackReason> {
    // The strings must follow the enum's declaration order one for one and the array size must
    // equal the case count, because toRaw indexes this array by the case's value and fromRaw turns
    // a matching index back into a case.
    static constexpr std::array<std::string_view, 13> raw{"emptyOutput",      "promptLeak",       "vocabOverlap",
                                                          "wrongLanguage",    "answeredInstead",  "abandonedInput",
                                                          "lengthFloor",      "incompleteStream", "truncated",
                                                          "timedOut",         "cancelled",        "overflow",
                                                          "engineUnavailable"};
};

} // namespace parlane
