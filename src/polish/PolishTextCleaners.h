#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Cleaners for what a model adds around its answer: chat markup, invisible characters,
// a short first line announcing the answer, and em dashes.
namespace parlane {

// Markers that never belong in a polished text, removed in this order (role markers before
// the bare start marker, so that no role word is left behind).
inline constexpr std::array<std::string_view, 11> polishOutputMarkers{
    "<|im_start|>system",
    "<|im_start|>user",
    "<|im_start|>assistant",
    "<|im_start|>",
    "<|im_end|>",
    "<|/think|>",
    "<think>",
    "</think>",
    "TRANSCRIPT:",
    "<transcript>",
    "</transcript>",
};

std::string removePolishMarkers(std::string text);
// Removes zero width spaces and no-break spaces, and joiners that stand alone; a joiner inside
// a character (an emoji sequence) stays.
std::string stripInvisibleCharacters(std::string text);
// Drops a first line shorter than 80 characters that announces the answer ("Here is the
// cleaned text:"), with the blank space after it, when something follows it.
std::string dropPreambleLine(std::string text);
std::string cleanEmDashes(std::string text);
// All of the above, in the order the collected output needs them.
std::string cleanPolishOutput(std::string text);

// The byte offset of the first line break that is a character of its own (a CR LF pair is one
// character and not a break), or npos.
std::size_t findLineBreak(std::string_view text, std::size_t from = 0);

} // namespace parlane
