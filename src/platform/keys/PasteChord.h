#pragma once
// The chord that pastes into a window, from what is known of the window, its program and the part of it that has
// the keyboard focus. Most programs paste with Ctrl+V; terminals take Ctrl+V as "insert the next key literally" and
// paste the clipboard with Ctrl+Shift+V; a few terminals have no chord for the clipboard at all, and there
// Shift+Insert pastes the primary selection (the text selected last) instead, which the delivery fills with the
// text as well. A few other programs take Ctrl+V as a command of their own (Vim's GUIs, Emacs, xedit): they get the
// key that pastes there, from the selection it reads there.
//
// Any other program may hold a terminal beside its text (an editor's terminal panel, a file manager's): it does when
// it or a process it started holds a pseudo-terminal, or when that cannot be seen. There the part with the focus
// decides, and a chord counts as pasting for sure only where it was seen to paste in that part of that program (and
// to open nothing). Where the part stays unknown, or may be a terminal that shows as something else, the chord that
// pastes in either part (else one that harms neither, else none) goes out, the text stays where the person's keys
// paste it from, and the person is told which keys those are. No window where a terminal may have the focus gets
// Ctrl+V, no chord that pastes only in a terminal is told as pasted where text may have the focus, and a terminal's
// chord is told as pasted only in a program it was tried in.

#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

enum class PasteChord {
    controlV,
    controlShiftV,
    shiftInsert,
    none, // nothing is posted: no chord is known to paste there without harm
};

std::string_view chordText(PasteChord chord);

// Which selection a chord pastes from in a window: the clipboard, the primary selection, or either, by the part that
// has the focus (Shift+Insert pastes the clipboard in a text field and the primary selection in most terminals).
enum class PasteReads { clipboard, primary, either };

struct WindowPaste {
    PasteChord chord = PasteChord::controlV;
    // What a person does there to paste the clipboard, as a notice says it (chords as Linux desktops write them),
    // the way that is safe where the focused part is not known first; empty when the window has no such key.
    std::string_view how = "press Ctrl+V";
    PasteReads reads = PasteReads::clipboard;
    // The text goes to the primary selection too: the chord may paste that selection there.
    constexpr bool viaPrimary() const { return reads != PasteReads::clipboard; }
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
    unknown, // not exposed, no bus, no answer in time, or a walk that could not go below the focus
    terminal,
    text,  // a text field or an editor
    other, // a list, a button, a canvas …
};

// Which processes of a window hold a pseudo-terminal's master side, as a terminal does for the shell it runs.
enum class PseudoTerminals {
    unknown,   // not looked at, or not every file of the window's processes seen within the bound
    none,      // neither its process nor any it started
    inProcess, // its own process: a terminal widget inside the window
    inChild,   // only a process it started: a terminal host of its own, whose input the window draws
};

// What is looked up inside a window and its program, off the main thread, when the names leave the paste open.
struct WindowInside {
    FocusedPart focus = FocusedPart::unknown;
    PseudoTerminals pseudoTerminals = PseudoTerminals::unknown;
    // Whether the process has Konsole's part loaded (its mapped libraries): that terminal's chords meet the
    // program's own shortcuts; none when not seen.
    std::optional<bool> konsolePart = {};
    // Whether the program's desktop entry says it is a terminal emulator.
    bool describedAsTerminal = false;
};

struct PasteChoice {
    WindowPaste paste;
    // Whether the chord pastes is not known (the focused part, or the chord in that part of that program): the text
    // stays where the person's keys paste it from and the person is told.
    bool unchecked = false;
    // Which signal chose the chord, for the log.
    std::string why;
};

struct KnownProgram;

// The row of the table of known programs that a window's names find (none: a program the table does not know), with
// the name that found it. Names are compared without regard to case (programs have changed theirs over the years),
// the class first, then the instance name, program and executable. A paste looks it up once and hands it on.
struct ProgramRow {
    const KnownProgram* program = nullptr;
    std::string by; // the name that found it, for the log
};
ProgramRow programRow(const WindowFacts& window);

// The paste by the names alone, when nothing inside the window is looked at: a known terminal's chord or that of a
// program whose Ctrl+V is a command, a known program's with a terminal inside unchecked, else Ctrl+V.
PasteChoice pasteByNames(const ProgramRow& row);
// The keys a person presses there, by the names alone.
WindowPaste windowPaste(const ProgramRow& row);

// Whether the names alone decide the chord (a known terminal, a program whose Ctrl+V is a command): nothing inside
// the window is looked at.
bool namesSettle(const ProgramRow& row);
// Whether the program is known by its names (so its desktop entry and mapped libraries tell nothing more).
bool namesKnown(const ProgramRow& row);

// The paste of a window from its names and what was found inside it.
PasteChoice choosePaste(const ProgramRow& row, const WindowInside& inside);

// What a person does to paste into `window`, with the text on the clipboard and the primary selection both, where
// `chord` went out and was seen to paste nothing (or where that cannot be known): never `chord` itself, and with what
// it needs (the pointer over the window).
std::string_view pasteOtherwise(const WindowFacts& window, PasteChord chord);

// The same for one question about a window, each looking its row up.
inline PasteChoice pasteByNames(const WindowFacts& window)
{
    return pasteByNames(programRow(window));
}
inline WindowPaste windowPaste(const WindowFacts& window)
{
    return windowPaste(programRow(window));
}
inline bool namesSettle(const WindowFacts& window)
{
    return namesSettle(programRow(window));
}
inline bool namesKnown(const WindowFacts& window)
{
    return namesKnown(programRow(window));
}
inline PasteChoice choosePaste(const WindowFacts& window, const WindowInside& inside)
{
    return choosePaste(programRow(window), inside);
}

} // namespace parlane::platform
