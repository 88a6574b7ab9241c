#pragma once
// Reading UTF-8 a character at a time, where text from outside may hold bytes that are none.

#include <cstddef>
#include <string_view>

namespace parlane::platform {

// The length of the valid UTF-8 sequence at the start of `bytes` (not empty), 0 when it starts with none (a stray or
// cut byte, an overlong form, a surrogate, past U+10FFFF); `invalid`, when given, learns how many bytes one
// replacement character stands for there (the longest start of a sequence that could still have been valid).
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t* invalid = nullptr);

} // namespace parlane::platform
