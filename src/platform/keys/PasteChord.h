#pragma once
// The chord that pastes into a window, from what is known of the window, its program and the part of it that has
// the keyboard focus. Most programs paste with Ctrl+V; terminals take Ctrl+V as "insert the next key literally" and
// paste the clipboard with Ctrl+Shift+V; a few terminals have no chord for the clipboard at all, and there
// Shift+Insert pastes the primary selection (the text selected last) instead, which the delivery fills with the
// text as well. Editors, IDEs and file managers may hold a terminal beside their text: there the part with the
// focus decides, and where it stays unknown, Shift+Insert with the text in both selections pastes in either part
// (text fields paste the clipboard with it, terminals the primary selection) and is no control character to a
// shell; in KDE's programs, where it pastes only in the text, Ctrl+Shift+V, which pastes in the terminal and does
// nothing in the text.

#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

enum class PasteChord {
    controlV,
    controlShiftV,
    shiftInsert,
};

std::string_view chordText(PasteChord chord);

struct WindowPaste {
    PasteChord chord = PasteChord::controlV;
    // What a person presses there to paste the clipboard, as Linux desktops write chords; empty when the window has
    // no such key.
    std::string_view keys = "Ctrl+V";
    // The text goes to the primary selection too: the chord pastes that selection in a terminal.
    bool viaPrimary = false;
};

// What the names of a window and of its program tell.
struct WindowFacts {
    // WM_CLASS: the program's class and the instance name it gave the window.
    std::string windowClass = {};
    std::string instance = {};
    // The process's own name (the kernel keeps its first 15 bytes) and its executable's file name; empty when not
    // known (a window of another computer, a process gone or another user's).
    std::string program = {};
    std::string executable = {};
};

// The part of a window that has the keyboard focus, as the program tells the accessibility bus.
enum class FocusedPart {
    unknown, // not exposed, no bus, or no answer in time
    terminal,
    text,  // a text field or an editor
    other, // a list, a button, a canvas …
};

// What a program's desktop entry says it is.
enum class ProgramKind { unknown, terminal, editor /* a text editor, an IDE or a file manager */ };

// What is looked up inside a window and its program, off the main thread, when the names leave the paste open.
struct WindowInside {
    FocusedPart focus = FocusedPart::unknown;
    // Whether the process holds a pseudo-terminal's master side, as terminals do; none when not looked at or not
    // seen in time.
    std::optional<bool> holdsPseudoTerminal = {};
    ProgramKind described = ProgramKind::unknown;
};

struct PasteChoice {
    WindowPaste paste;
    // The focused part stays unknown in a program that holds an editor and a terminal: the chord pastes in either part
    // (or harms neither), but whether it arrived is not known, so the text stays where the person's keys paste it
    // from and the person is told.
    bool unchecked = false;
    // Which signal chose the chord, for the log.
    std::string why;
};

// The paste by the names alone: the first of the class, instance name, program and executable that a known program
// has (compared without regard to case: programs have changed theirs over the years); Ctrl+V when none. For a
// program that may hold a terminal beside its text, the keys name both.
WindowPaste windowPaste(const WindowFacts& window);

// Whether the names alone decide the chord (a known terminal, Emacs): nothing inside the window is looked at.
bool namesSettle(const WindowFacts& window);
// Whether the pseudo-terminals the process holds can change the chord (when the focused part stays unknown).
bool pseudoTerminalMatters(const WindowFacts& window);
// Whether the program's desktop entry can change the chord, given what else is known.
bool descriptionMatters(const WindowFacts& window, const WindowInside& inside);

// The paste of a window from its names and what was found inside it.
PasteChoice choosePaste(const WindowFacts& window, const WindowInside& inside);

} // namespace parlane::platform
