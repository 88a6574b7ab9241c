#include "platform/keys/PasteChord.h"

#include "platform/base/AsciiText.h"

#include <algorithm>
#include <utility>

namespace parlane::platform {

namespace {

constexpr WindowPaste kControlV{};
constexpr WindowPaste kControlShiftV{PasteChord::controlShiftV, "Ctrl+Shift+V"};
// xterm pastes the clipboard with no key at all: Shift+Insert and the middle button paste the primary selection.
constexpr WindowPaste kPrimaryOnly{PasteChord::shiftInsert, "", true};
// rxvt-unicode pastes the clipboard with Ctrl+Alt+V, which is not posted: the same chord opens KDE's clipboard menu,
// and an X resource may take it from the terminal. Its Shift+Insert pastes the primary selection.
constexpr WindowPaste kRxvtUnicode{PasteChord::shiftInsert, "Ctrl+Alt+V", true};
// Emacs yanks the clipboard with Shift+Insert in every buffer, a shell's too; Ctrl+V scrolls there.
constexpr WindowPaste kEmacs{PasteChord::shiftInsert, "Shift+Insert"};
// Where the part with the focus is not known: text fields paste the clipboard with Shift+Insert (GTK, Qt, Scintilla,
// Electron, Swing), terminals (VTE, xterm.js, JediTerm) paste the primary selection or the clipboard with it.
constexpr WindowPaste kEitherPart{PasteChord::shiftInsert, "Ctrl+V (Ctrl+Shift+V in a terminal)", true};
// KDE's programs bind Shift+Insert (and Ctrl+Shift+Insert) to their own paste as well as Konsole's part inside them
// does, and answer it in the terminal with a question about the ambiguous shortcut; no chord pastes in both there.
// Ctrl+Shift+V pastes in the terminal and does nothing in their text fields, views and documents.
constexpr WindowPaste kEitherKonsolePart{PasteChord::controlShiftV, "Ctrl+V (Ctrl+Shift+V in a terminal)"};

enum class Kind { terminal, emacs, editor };

struct KnownProgram {
    // A class, instance name or program name; one that ends in '*' names every name that starts so.
    std::string_view name;
    Kind kind;
    WindowPaste paste = kControlV; // a terminal's
    // An editor's terminals run on pseudo-terminals its window's own process holds (none held: no terminal open).
    bool terminalInProcess = true;
    // An editor whose terminal never shows itself as a text part on the accessibility bus (a web terminal's input
    // is a text area): a focused text part there may be its terminal.
    bool textMayBeTerminal = false;
    // An editor's chord where the focused part is not known.
    WindowPaste either = kEitherPart;
};

constexpr KnownProgram terminal(std::string_view name, WindowPaste paste = kControlShiftV)
{
    return {name, Kind::terminal, paste};
}

constexpr KnownProgram editor(std::string_view name)
{
    return {name, Kind::editor};
}

// Its terminals run in another process (a pseudo-terminal host), and their input is a text area.
constexpr KnownProgram editorWithWebTerminal(std::string_view name)
{
    return {name, Kind::editor, kControlV, false, true};
}

// A KDE program with Konsole's part inside.
constexpr KnownProgram editorWithKonsolePart(std::string_view name)
{
    return {name, Kind::editor, kControlV, true, false, kEitherKonsolePart};
}

// Only what the programs do as shipped, under the names their windows and processes have had.
constexpr KnownProgram kKnownPrograms[] = {
    terminal("gnome-terminal"),
    terminal("gnome-terminal-server"),
    terminal("org.gnome.terminal"),
    terminal("kgx"),
    terminal("org.gnome.console"),
    terminal("ptyxis"),
    terminal("org.gnome.ptyxis"),
    terminal("konsole"),
    terminal("org.kde.konsole"),
    terminal("yakuake"),
    terminal("org.kde.yakuake"),
    terminal("xfce4-terminal"),
    terminal("tilix"),
    terminal("com.gexperts.tilix"),
    terminal("terminator"),
    terminal("alacritty"),
    terminal("kitty"),
    terminal("lxterminal"),
    terminal("mate-terminal"),
    terminal("terminology"),
    terminal("org.wezfurlong.wezterm"),
    terminal("wezterm"),
    terminal("wezterm-gui"),
    terminal("qterminal"),
    terminal("guake"),
    terminal("tilda"),
    terminal("st-256color"),
    terminal("st"),
    terminal("sakura"),
    terminal("roxterm"),
    terminal("cool-retro-term"),
    terminal("deepin-terminal"),
    terminal("tabby"),
    terminal("hyper"),
    terminal("foot"),
    terminal("footclient"),
    terminal("ghostty"),
    terminal("com.mitchellh.ghostty"),
    terminal("cosmic-term"),
    terminal("com.system76.cosmicterm"),
    terminal("contour"),
    terminal("org.contourterminal.contour"),
    terminal("rio"),
    terminal("io.elementary.terminal"),
    terminal("station"),
    terminal("xterm", kPrimaryOnly),
    terminal("uxterm", kPrimaryOnly),
    terminal("rxvt", kPrimaryOnly),
    terminal("urxvt", kRxvtUnicode),
    terminal("urxvtd", kRxvtUnicode),
    terminal("rxvt-unicode", kRxvtUnicode),
    {"emacs*", Kind::emacs, kEmacs},
    // Editors, IDEs and file managers that may hold a terminal beside their text.
    editorWithWebTerminal("code"),
    editorWithWebTerminal("code-oss"),
    editorWithWebTerminal("vscodium"),
    editorWithWebTerminal("codium"),
    editorWithWebTerminal("jetbrains-*"), // a Swing terminal, which exposes no role of its own
    editorWithWebTerminal("sublime_text"),
    editorWithKonsolePart("kate"),
    editorWithKonsolePart("org.kde.kate"),
    editorWithKonsolePart("kdevelop"),
    editorWithKonsolePart("org.kde.kdevelop"),
    editor("geany"),
    editor("gedit"),
    editor("org.gnome.gedit"),
    editor("pluma"),
    editor("qtcreator"),
    editor("org.gnome.builder"),
    editor("gnome-builder"),
    editor("zed"),
    editor("dev.zed.zed"),
    editorWithKonsolePart("dolphin"),
    editorWithKonsolePart("org.kde.dolphin"),
    editorWithKonsolePart("krusader"),
    editorWithKonsolePart("org.kde.krusader"),
    editor("nemo"),
};

// The kernel keeps this much of a process's name.
constexpr std::size_t kProgramNameBytes = 15;

// Whether `known` names `name`; `cut`: a process's name, which may be the start of a longer one.
bool names(std::string_view known, std::string_view name, bool cut)
{
    if (known.ends_with('*')) {
        known.remove_suffix(1);
        return name.size() >= known.size() && asciiSameLetters(known, name.substr(0, known.size()));
    }
    if (cut && name.size() == kProgramNameBytes && known.size() > name.size())
        known = known.substr(0, name.size());
    return asciiSameLetters(known, name);
}

struct Known {
    const KnownProgram* program = nullptr;
    std::string_view by; // the name that matched, for the log
};

Known knownProgram(const WindowFacts& window)
{
    const std::pair<std::string_view, bool> named[] = {{window.windowClass, false},
                                                       {window.instance, false},
                                                       {window.program, true},
                                                       {window.executable, false}};
    for (const auto& [name, cut] : named) {
        if (name.empty())
            continue;
        for (const auto& known : kKnownPrograms)
            if (names(known.name, name, cut))
                return {&known, name};
    }
    return {};
}

bool sayEditor(const WindowFacts& window)
{
    for (const std::string* name : {&window.windowClass, &window.instance, &window.program, &window.executable}) {
        if (asciiLowercased(*name).find("edit") != std::string::npos)
            return true;
    }
    return false;
}

std::string because(std::string_view what, std::string_view name = {})
{
    std::string why(what);
    if (!name.empty())
        why.append(" (\"").append(name).append("\")");
    return why;
}

PasteChoice eitherPart(std::string why, const KnownProgram* program = nullptr)
{
    return {program ? program->either : kEitherPart, true, std::move(why)};
}

} // namespace

std::string_view chordText(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlV: return "Ctrl+V";
    case PasteChord::controlShiftV: return "Ctrl+Shift+V";
    case PasteChord::shiftInsert: return "Shift+Insert";
    }
    return {};
}

WindowPaste windowPaste(const WindowFacts& window)
{
    const Known known = knownProgram(window);
    if (!known.program)
        return kControlV;
    return known.program->kind == Kind::editor ? known.program->either : known.program->paste;
}

bool namesSettle(const WindowFacts& window)
{
    const Known known = knownProgram(window);
    return known.program && known.program->kind != Kind::editor;
}

bool pseudoTerminalMatters(const WindowFacts& window)
{
    const Known known = knownProgram(window);
    return !known.program || (known.program->kind == Kind::editor && known.program->terminalInProcess);
}

bool descriptionMatters(const WindowFacts& window, const WindowInside& inside)
{
    return !knownProgram(window).program && inside.holdsPseudoTerminal.value_or(true) &&
        (inside.focus == FocusedPart::unknown || inside.focus == FocusedPart::other) && !sayEditor(window);
}

PasteChoice choosePaste(const WindowFacts& window, const WindowInside& inside)
{
    const Known known = knownProgram(window);
    const KnownProgram* program = known.program;
    if (program && program->kind == Kind::terminal)
        return {program->paste, false, because("its names say it is a terminal", known.by)};
    if (program && program->kind == Kind::emacs)
        return {program->paste, false, because("its names say it is Emacs", known.by)};

    switch (inside.focus) {
    case FocusedPart::terminal: return {kControlShiftV, false, "its focused part is a terminal"};
    case FocusedPart::text:
        if (program && program->textMayBeTerminal)
            return eitherPart(because("its focused part takes text, which may be its terminal's input", known.by),
                              program);
        return {kControlV, false, "its focused part takes text"};
    case FocusedPart::other:
        if (program && program->textMayBeTerminal)
            return eitherPart(because("its focused part is neither a terminal nor text in a program with both",
                                      known.by),
                              program);
        if (program)
            return {kControlV, false, because("its focused part is neither a terminal nor text", known.by)};
        if (!inside.holdsPseudoTerminal.value_or(false))
            return {kControlV, false, "its focused part is neither a terminal nor text"};
        break; // a terminal of its own that shows no role: as if nothing were exposed
    case FocusedPart::unknown: break;
    }

    if (program) {
        if (program->terminalInProcess && inside.holdsPseudoTerminal == false)
            return {kControlV, false, because("an editor that holds no terminal now", known.by)};
        return eitherPart(because("its focused part is unknown in a program with an editor and a terminal", known.by),
                          program);
    }
    if (inside.holdsPseudoTerminal.value_or(false)) {
        if (sayEditor(window))
            return eitherPart("its focused part is unknown, it holds a pseudo-terminal and its names say it edits");
        if (inside.described == ProgramKind::editor)
            return eitherPart("its focused part is unknown, it holds a pseudo-terminal and its desktop entry says it "
                              "is an editor, an IDE or a file manager");
        return {kControlShiftV, false, "it holds a pseudo-terminal"};
    }
    if (inside.described == ProgramKind::terminal)
        return {kControlShiftV, false, "its desktop entry says it is a terminal"};
    return {kControlV, false,
            inside.holdsPseudoTerminal ? "nothing says it is a terminal"
                                       : "nothing says it is a terminal (its files were not seen)"};
}

} // namespace parlane::platform
