#pragma once
// The chord that pastes into a window, from what is known of the window and its program. Most programs paste with
// Ctrl+V; terminals take Ctrl+V as "insert the next key literally" and paste the clipboard with Ctrl+Shift+V; a few
// terminals have no chord for the clipboard at all, and there Shift+Insert pastes the primary selection (the text
// selected last) instead, which the delivery fills with the text as well.

#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

enum class PasteChord {
    controlV,
    controlShiftV,
    shiftInsert, // pastes the primary selection
};

struct WindowPaste {
    PasteChord chord = PasteChord::controlV;
    // What a person presses there to paste the clipboard, as Linux desktops write chords; empty when the window has
    // no such key.
    std::string_view keys = "Ctrl+V";
};

// What is known of a window and of the program that made it.
struct WindowFacts {
    // WM_CLASS: the program's class and the instance name it gave the window.
    std::string windowClass = {};
    std::string instance = {};
    // The process's own name (the kernel keeps its first 15 bytes) and its executable's file name; empty when not
    // known (a window of another computer, a process gone or another user's).
    std::string program = {};
    std::string executable = {};
    // Whether the process holds a pseudo-terminal's master side, as terminals do; none when it could not be seen.
    std::optional<bool> holdsPseudoTerminal = {};
};

// The paste of a window: its class, instance name, program or executable, compared without regard to case
// (programs have changed theirs over the years), as the first of them that a known program has; a window that
// names none whose program holds a pseudo-terminal is a terminal's; any other pastes with Ctrl+V.
WindowPaste windowPaste(const WindowFacts& window);

} // namespace parlane::platform
