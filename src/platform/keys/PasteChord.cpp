#include "platform/keys/PasteChord.h"

#include "platform/base/AsciiText.h"

#include <utility>

namespace parlane::platform {

namespace {

constexpr WindowPaste kControlV{};
constexpr WindowPaste kControlShiftV{PasteChord::controlShiftV, "press Ctrl+Shift+V"};
// xterm pastes the clipboard with no key at all: Shift+Insert and the middle button paste the primary selection.
constexpr WindowPaste kPrimaryOnly{PasteChord::shiftInsert, "", PasteReads::primary};
// rxvt-unicode pastes the clipboard with Ctrl+Alt+V, which is not posted: the same chord opens KDE's clipboard menu,
// and an X resource may take it from the terminal. Its Shift+Insert pastes the primary selection.
constexpr WindowPaste kRxvtUnicode{PasteChord::shiftInsert, "press Ctrl+Alt+V", PasteReads::primary};
// Konsole and Yakuake paste the clipboard with Shift+Insert in their terminals and in their own fields (the find bar,
// a tab's name) alike, where Ctrl+Shift+V would reach the terminal behind the field.
constexpr WindowPaste kKonsole{PasteChord::shiftInsert, "press Ctrl+Shift+V"};
// Programs whose Ctrl+V is a command of their own. Emacs yanks the clipboard with Shift+Insert in every buffer, a
// shell's too; Ctrl+V scrolls there.
constexpr WindowPaste kEmacs{PasteChord::shiftInsert, "press Shift+Insert"};
// Vim's GUIs (GTK, Motif) paste the primary selection with Shift+Insert in Normal, Insert, Visual and command-line
// mode alike, as Debian ships them; Ctrl+V there inserts the next key literally or starts a block selection. Their
// Edit menu's Paste pastes the clipboard in every mode.
constexpr WindowPaste kVim{PasteChord::shiftInsert, "click Paste in the Edit menu", PasteReads::primary};
// xedit pastes the primary selection with Shift+Insert, and no key of it pastes the clipboard; Ctrl+V is "next page".
constexpr WindowPaste kXedit{PasteChord::shiftInsert, "", PasteReads::primary};
// A terminal whose chords were not tried: VTE, xterm, Konsole and their kin paste the primary selection or the
// clipboard with Shift+Insert, where Ctrl+Shift+V is a control character in a VTE whose program binds no paste of its
// own (GNOME Builder's).
constexpr WindowPaste kAnyTerminal{PasteChord::shiftInsert, "press Shift+Insert", PasteReads::either};
// Where the part with the focus is not known: text fields paste the clipboard with Shift+Insert (GTK, Qt, Scintilla,
// Electron, Swing), terminals (VTE, xterm.js, JediTerm) paste the primary selection or the clipboard with it. Told
// with the terminal's keys first, as a person pastes it with the clipboard alone.
constexpr WindowPaste kEitherPart{PasteChord::shiftInsert, "press Ctrl+Shift+V (Ctrl+V outside a terminal)",
                                  PasteReads::either};
// Konsole's part binds both Ctrl+Shift+V and Shift+Insert to its paste, and a KDE program around it may bind either
// to something of its own; where both claim a chord, KDE pastes nothing and asks which was meant. Kate binds
// Shift+Insert (Ctrl+Shift+V pastes in its terminal and does nothing in its text).
constexpr WindowPaste kKonsoleControlShiftV{PasteChord::controlShiftV,
                                            "press Ctrl+Shift+V (Ctrl+V outside a terminal)"};
// Where both of Konsole's chords may ask which shortcut was meant, its terminal's right-click menu still pastes; that
// menu shows Ctrl+Shift+V beside its Paste, so the notice says to click the item.
constexpr std::string_view kKonsoleMenu =
    "click Paste in the terminal's right-click menu (press Ctrl+V outside a terminal)";
// In a program with Konsole's part whose own shortcuts were not tried, no chord is known to paste without a question.
constexpr WindowPaste kKonsoleUntried{PasteChord::none, kKonsoleMenu};
// KDevelop binds Ctrl+Shift+V (a tool view's) and, with a document open, Shift+Insert (its paste) as Konsole's part
// does: both ask about an ambiguous shortcut in its terminal, and Ctrl+Shift+V opens a tool view's picker in its
// editor. Nothing pastes in its terminal but the terminal's menu.
constexpr WindowPaste kKDevelop{PasteChord::none, kKonsoleMenu};

// Terminals whose line is a network or serial connection hold no pseudo-terminal, and most show nothing of their
// terminal on the accessibility bus: only their names tell. PuTTY and pterm paste the primary selection with
// Shift+Insert and send Ctrl+V and Ctrl+Shift+V on as a control character; only their Ctrl+right-click menu pastes
// the clipboard.
constexpr WindowPaste kPuTTY{PasteChord::shiftInsert, "Ctrl+right-click the window and click Paste from CLIPBOARD",
                             PasteReads::primary};
// x3270 pastes the primary selection with Shift+Insert on a 3270 screen and in its line mode alike; its Ctrl+V pastes
// the clipboard on a 3270 screen only and is a control character in line mode.
constexpr WindowPaste kX3270{PasteChord::shiftInsert, "press Ctrl+V on a 3270 screen", PasteReads::primary};
// PCManX, QTerm and FQTerm paste the clipboard with Shift+Insert; Ctrl+V reaches the host as a control character.
constexpr WindowPaste kShiftInsertClipboard{PasteChord::shiftInsert, "press Shift+Insert"};

// GNUstep's Terminal pastes the clipboard with its Command key and V (the left Alt key by GNUstep's default), its Edit
// menu's Paste. Ctrl+V and Ctrl+Shift+V reach the shell as 0x16, and Shift+Insert as Insert's escape sequence, which
// Debian's /etc/inputrc binds to quoted-insert: either way the next Return is taken literally. No chord goes out.
constexpr WindowPaste kGNUstepTerminal{PasteChord::none, "press Alt+V"};

// GNOME Builder's terminal (VTE for GTK 4) takes Ctrl+Shift+V as a control character and pastes the primary
// selection with Shift+Insert, which its text fields paste the clipboard with.
constexpr WindowPaste kBuilderTerminal{PasteChord::shiftInsert, "press Shift+Insert", PasteReads::primary};
constexpr WindowPaste kBuilderEither{PasteChord::shiftInsert, "press Shift+Insert (Ctrl+V outside a terminal)",
                                     PasteReads::either};

} // namespace

enum class Kind {
    terminal,
    ownKeys, // a program whose Ctrl+V is a command of its own: the row's chord, in every part
    host,    // may hold a terminal beside its text
};

struct KnownProgram {
    // A class, instance name or program name; one that ends in '*' names every name that starts so.
    std::string_view name;
    Kind kind;
    // A terminal's chord, or that of a program with keys of its own; a host's in its terminal part.
    WindowPaste paste = kControlShiftV;
    // A host's chords were seen to paste in each of its parts with the real program, and to open nothing.
    bool tried = false;
    // A host whose terminal takes its keys in a text area (a web terminal, a Swing panel): a focused text part
    // there may be its terminal.
    bool textMayBeTerminal = false;
    // A host's chord where the focused part is not known: one that pastes in either part, else harms neither.
    WindowPaste either = kEitherPart;
};

namespace {

constexpr KnownProgram terminal(std::string_view name, WindowPaste paste = kControlShiftV)
{
    return {name, Kind::terminal, paste};
}

constexpr KnownProgram ownKeys(std::string_view name, WindowPaste paste)
{
    return {name, Kind::ownKeys, paste};
}

constexpr KnownProgram host(std::string_view name, bool tried)
{
    return {name, Kind::host, kControlShiftV, tried};
}

constexpr KnownProgram hostWithWebTerminal(std::string_view name)
{
    return {name, Kind::host, kControlShiftV, false, true};
}

// A program whose terminal pastes with `paste`, tried in each part.
constexpr KnownProgram hostWithTerminalChord(std::string_view name, WindowPaste paste, WindowPaste either)
{
    return {name, Kind::host, paste, true, false, either};
}

// A KDE program with Konsole's part inside: `paste` in its terminal, `either` where the part is not known.
constexpr KnownProgram hostWithKonsolePart(std::string_view name, bool tried, WindowPaste paste = kControlShiftV,
                                           WindowPaste either = kKonsoleControlShiftV)
{
    return {name, Kind::host, paste, tried, false, either};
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
    terminal("konsole", kKonsole),
    terminal("org.kde.konsole", kKonsole),
    terminal("yakuake", kKonsole),
    terminal("org.kde.yakuake", kKonsole),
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
    // Terminals of a network or serial line, under the names their windows and processes have on Debian 12.
    terminal("putty", kPuTTY),
    terminal("pterm", kPuTTY),
    terminal("gtkterm"),
    terminal("x3270", kX3270), // it sets no _NET_WM_PID: its window's names alone are known
    terminal("x3270xad", kX3270),
    terminal("pcmanx", kShiftInsertClipboard),
    terminal("qterm", kShiftInsertClipboard),
    terminal("fqterm", kShiftInsertClipboard),
    terminal("fqterm.bin", kShiftInsertClipboard),
    // GNUstep's Terminal: its window's class is GNUstep's own, which every GNUstep program's window has.
    terminal("terminal", kGNUstepTerminal),
    ownKeys("emacs*", kEmacs),
    // Vim's GUIs: GTK's window is Gvim's, Motif's and `vim -g`'s Vim's; their processes are named as they were run.
    ownKeys("gvim*", kVim),
    ownKeys("vim", kVim),
    ownKeys("vim.*", kVim),
    ownKeys("xedit", kXedit),
    // Editors, IDEs and file managers that may hold a terminal beside their text.
    hostWithWebTerminal("code"),
    hostWithWebTerminal("code-oss"),
    hostWithWebTerminal("vscodium"),
    hostWithWebTerminal("codium"),
    hostWithWebTerminal("jetbrains-*"), // a Swing terminal, which exposes no role of its own
    hostWithWebTerminal("sublime_text"),
    hostWithKonsolePart("kate", true),
    hostWithKonsolePart("org.kde.kate", true),
    hostWithKonsolePart("kdevelop", true, kKDevelop, kKDevelop),
    hostWithKonsolePart("org.kde.kdevelop", true, kKDevelop, kKDevelop),
    hostWithKonsolePart("kile", true),
    hostWithKonsolePart("org.kde.kile", true),
    hostWithKonsolePart("dolphin", true),
    hostWithKonsolePart("org.kde.dolphin", true),
    // Krusader binds none of the terminal's chords: Shift+Insert pastes in its terminal and in its fields alike.
    hostWithKonsolePart("krusader", true, kControlShiftV, kEitherPart),
    hostWithKonsolePart("org.kde.krusader", true, kControlShiftV, kEitherPart),
    host("geany", true),
    host("gedit", true),
    host("org.gnome.gedit", true),
    host("pluma", true),
    host("qtcreator", false),
    hostWithTerminalChord("org.gnome.builder", kBuilderTerminal, kBuilderEither),
    hostWithTerminalChord("gnome-builder", kBuilderTerminal, kBuilderEither),
    host("zed", false),
    host("dev.zed.zed", false),
    host("nemo", false),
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

std::string because(std::string_view what, std::string_view name = {})
{
    std::string why(what);
    if (!name.empty())
        why.append(" (\"").append(name).append("\")");
    return why;
}

// How a program that may hold a terminal beside its text pastes in each part.
struct Host {
    WindowPaste terminal;
    bool terminalSure;
    bool textMayBeTerminal;
    WindowPaste either;
};

Host hostOf(const KnownProgram* program, const WindowInside& inside)
{
    if (program)
        return {program->paste, program->tried, program->textMayBeTerminal, program->either};
    if (inside.konsolePart.value_or(false))
        return {kKonsoleUntried, false, false, kKonsoleUntried};
    return {kAnyTerminal, false, false, kEitherPart};
}

} // namespace

std::string_view chordText(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlV: return "Ctrl+V";
    case PasteChord::controlShiftV: return "Ctrl+Shift+V";
    case PasteChord::shiftInsert: return "Shift+Insert";
    case PasteChord::none: return "no chord";
    }
    return {};
}

ProgramRow programRow(const WindowFacts& window)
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
                return {&known, std::string(name)};
    }
    return {};
}

PasteChoice pasteByNames(const ProgramRow& known)
{
    const KnownProgram* program = known.program;
    if (!program)
        return {kControlV, false, "nothing in its names says it is a terminal or holds one"};
    switch (program->kind) {
    case Kind::terminal: return {program->paste, false, because("its names say it is a terminal", known.by)};
    case Kind::ownKeys:
        return {program->paste, false, because("its names say its Ctrl+V is a command of its own", known.by)};
    case Kind::host: break;
    }
    return {program->either, true, because("its names say it may hold a terminal beside its text", known.by)};
}

WindowPaste windowPaste(const ProgramRow& row)
{
    return pasteByNames(row).paste;
}

bool namesSettle(const ProgramRow& row)
{
    return row.program && row.program->kind != Kind::host;
}

bool namesKnown(const ProgramRow& row)
{
    return row.program != nullptr;
}

PasteChoice choosePaste(const ProgramRow& known, const WindowInside& inside)
{
    if (known.program && known.program->kind != Kind::host)
        return pasteByNames(known);
    if (!known.program && inside.describedAsTerminal)
        return {kAnyTerminal, true, "its desktop entry says it is a terminal, one whose chords were not tried"};

    const Host host = hostOf(known.program, inside);
    const std::string_view by = known.by;
    const auto either = [&host, by](std::string_view why) { return PasteChoice{host.either, true, because(why, by)}; };
    const PseudoTerminals held = inside.pseudoTerminals;
    if (held == PseudoTerminals::none && inside.focus != FocusedPart::terminal)
        return {kControlV, false, because("it holds no terminal, nor does any program it started", by)};

    switch (inside.focus) {
    case FocusedPart::terminal:
        if (host.terminal.chord == PasteChord::none)
            return {host.terminal, true, because("its focused part is a terminal whose program's own shortcuts may "
                                                 "take every chord that pastes there", by)};
        return {host.terminal, !host.terminalSure,
                because(host.terminalSure ? "its focused part is a terminal"
                                          : "its focused part is a terminal, in a program not tried with this chord",
                        by)};
    case FocusedPart::text:
        if (host.textMayBeTerminal)
            return either("its focused part takes text, which may be its terminal's input");
        if (held == PseudoTerminals::inChild)
            return either("its focused part takes text, and a program it started holds a terminal whose input that "
                          "may be");
        if (held == PseudoTerminals::unknown)
            return either("its focused part takes text, and whether it holds a terminal was not seen");
        return {kControlV, false, because("its focused part takes text", by)};
    case FocusedPart::other:
        return either("its focused part is neither a terminal nor text, in a program that may hold a terminal");
    case FocusedPart::unknown: break;
    }
    return either("its focused part is unknown, in a program that may hold a terminal");
}

std::string_view pasteOtherwise(const WindowFacts& window, PasteChord chord)
{
    // A GNUstep program pastes with its Command key and V (the left Alt key by GNUstep's default), its Edit menu's
    // Paste; its Ctrl+V does nothing.
    if (asciiSameLetters(window.windowClass, "GNUstep"))
        return "press Alt+V";
    // The middle button pastes the primary selection in every X program, where the pointer is; Shift+Insert pastes
    // one selection or the other in text fields and terminals alike.
    if (chord == PasteChord::shiftInsert)
        return "middle-click in the window";
    return "press Shift+Insert or middle-click in the window";
}

} // namespace parlane::platform
