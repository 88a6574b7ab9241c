#pragma once
// Our UTF-8 text in the older text targets of X11 selections, which programs from before UTF8_STRING ask for
// (Eterm asks only for STRING). Each is made only where it holds the whole text: a target that cannot is refused,
// so the requestor pastes nothing rather than a text with characters silently changed.

#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// STRING: ISO Latin-1 bytes; none where a character has no Latin-1 form (or the text is not UTF-8).
std::optional<std::string> latin1Of(std::string_view utf8);
// text/plain, whose charset is US-ASCII when none is named: none where a character is not ASCII.
std::optional<std::string> asciiOf(std::string_view utf8);
// COMPOUND_TEXT: ASCII and the right half of Latin-1 as they are (its initial state), every other character in a
// UTF-8 segment (ESC % G … ESC % @), as Xlib's converters read it. Tab and newline are the only control characters
// compound text allows outside such a segment; a NUL stays outside one too, as what separates the elements of a list
// of texts (ICCCM), each of which Xlib reads from the initial state.
std::string compoundTextOf(std::string_view utf8);

} // namespace parlane::platform
