#include "platform/keys/PasteChord.h"

#include <gtest/gtest.h>

using namespace parlane::platform;

namespace {

// Every terminal of today's desktops, by the class (or program) their windows have: the clipboard's chord is
// Ctrl+Shift+V in each, whatever is found inside.
TEST(PasteChord, EveryKnownTerminalPastesWithControlShiftV)
{
    for (const char* name :
         {"Gnome-terminal", "kgx", "org.gnome.Console", "org.gnome.Ptyxis", "sakura", "Roxterm",
          "cool-retro-term", "deepin-terminal", "tabby", "Hyper", "foot", "com.mitchellh.ghostty", "cosmic-term",
          "contour", "rio", "io.elementary.terminal", "Station", "Xfce4-terminal", "kitty", "Alacritty"}) {
        SCOPED_TRACE(name);
        const WindowFacts window{.windowClass = name};
        EXPECT_TRUE(namesSettle(window));
        const PasteChoice choice = choosePaste(window, {.focus = FocusedPart::text});
        EXPECT_EQ(choice.paste.chord, PasteChord::controlShiftV);
        EXPECT_EQ(choice.paste.keys, "Ctrl+Shift+V");
        EXPECT_FALSE(choice.unchecked);
    }
}

// Every shape a window's program can have, against the two promises of the paste: where a terminal may have the
// focus, no Ctrl+V (a shell's "insert the next key literally"); where text may have the focus, no chord that pastes
// only in a terminal (or none) is told as pasted. And where nothing can hold a terminal, plain Ctrl+V, told.
TEST(PasteChord, NoShapeOfProgramGetsAControlCharacterInATerminalOrATerminalsChordToldAsPastedInText)
{
    struct Program {
        const char* what;
        WindowFacts window;
        bool terminalByEntry = false;
    };
    const Program programs[] = {
        {"a program nothing names", {.windowClass = "Mystery", .program = "mystery"}},
        {"a program whose names say it edits", {.windowClass = "Gnome-text-editor", .program = "gnome-text-edit"}},
        {"a terminal by its desktop entry", {.windowClass = "Mystery", .program = "mystery"}, true},
        {"a host tried with its chords (GTK)", {.windowClass = "Geany", .program = "geany"}},
        {"a host tried with its chords (Konsole's part)", {.windowClass = "kate", .program = "kate"}},
        {"a host with Konsole's part whose chords all ask (KDevelop)",
         {.windowClass = "kdevelop", .program = "kdevelop"}},
        {"a host not tried", {.windowClass = "QtCreator", .program = "qtcreator"}},
        {"a host whose terminal takes its keys in a text area", {.windowClass = "Code", .program = "code"}},
        {"a fork of that host nothing names", {.windowClass = "Cursor", .program = "cursor"}},
        {"a window of another computer", {.windowClass = "Mystery"}},
    };
    const PseudoTerminals ptys[] = {PseudoTerminals::none, PseudoTerminals::inProcess, PseudoTerminals::inChild,
                                    PseudoTerminals::unknown};
    const FocusedPart parts[] = {FocusedPart::terminal, FocusedPart::text, FocusedPart::other, FocusedPart::unknown};
    for (const Program& program : programs) {
        for (const PseudoTerminals pty : ptys) {
            for (const bool konsole : {false, true}) {
                for (const FocusedPart part : parts) {
                    const WindowInside inside{part, pty, konsole, program.terminalByEntry};
                    SCOPED_TRACE(::testing::Message() << program.what << ", pseudo-terminals " << int(pty)
                                                      << ", Konsole's part " << konsole << ", focus " << int(part));
                    const PasteChoice choice = choosePaste(program.window, inside);
                    const bool terminal = program.terminalByEntry || part == FocusedPart::terminal;
                    const bool terminalMayBeFocused =
                        terminal || (pty != PseudoTerminals::none && part != FocusedPart::text) ||
                        (part == FocusedPart::text && (pty == PseudoTerminals::inChild ||
                                                       pty == PseudoTerminals::unknown ||
                                                       (program.window.program == "code" &&
                                                        pty != PseudoTerminals::none)));
                    const bool textMayBeFocused = !terminal;
                    if (terminalMayBeFocused) {
                        EXPECT_NE(choice.paste.chord, PasteChord::controlV);
                    }
                    if (textMayBeFocused && choice.paste.chord != PasteChord::controlV &&
                        choice.paste.chord != PasteChord::shiftInsert) {
                        EXPECT_TRUE(choice.unchecked);
                    }
                    if (choice.paste.chord == PasteChord::none) {
                        EXPECT_TRUE(choice.unchecked);
                    }
                    if (choice.unchecked && choice.paste.chord == PasteChord::shiftInsert) {
                        EXPECT_TRUE(choice.paste.viaPrimary) << "a terminal pastes the primary selection with it";
                    }
                    if (!terminalMayBeFocused && !program.terminalByEntry) {
                        EXPECT_EQ(choice.paste.chord, PasteChord::controlV);
                        EXPECT_FALSE(choice.unchecked);
                    }
                    EXPECT_FALSE(choice.why.empty());
                }
            }
        }
    }
}

// The chords themselves, where a program's shape settles them.
TEST(PasteChord, TheNamesTheFocusedPartAndTheProcessChooseTheChordInThatOrder)
{
    struct Case {
        const char* what;
        WindowFacts window;
        WindowInside inside;
        PasteChord chord;
        std::string_view keys;
        bool unchecked = false;
    };
    const WindowFacts kate{.windowClass = "kate", .program = "kate"};
    const WindowFacts kdevelop{.windowClass = "kdevelop", .program = "kdevelop"};
    const WindowFacts mystery{.windowClass = "Mystery", .program = "mystery"};
    const WindowFacts kile{.windowClass = "kile", .program = "kile"};
    const WindowFacts kdeMystery{.windowClass = "kmystery", .program = "kmystery"};
    constexpr std::string_view kEither = "Ctrl+V (Ctrl+Shift+V in a terminal)";
    constexpr std::string_view kKonsoleUntried = "Ctrl+V (Ctrl+Shift+V or Shift+Insert in a terminal)";
    const Case cases[] = {
        {"the instance name", {.windowClass = "Mystery", .instance = "sakura"}, {}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"the program, as the kernel cuts its name",
         {.windowClass = "Mystery", .program = "gnome-terminal-"},
         {},
         PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"the executable", {.executable = "wezterm-gui"}, {}, PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"the class before the program", {.windowClass = "Kitty", .program = "code"}, {}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"xterm", {.windowClass = "UXTerm"}, {}, PasteChord::shiftInsert, ""},
        {"Konsole, whose Shift+Insert pastes the clipboard in its find bar too", {.windowClass = "konsole"},
         {.focus = FocusedPart::text}, PasteChord::shiftInsert, "Ctrl+Shift+V"},
        {"Yakuake, as Konsole", {.windowClass = "yakuake"}, {}, PasteChord::shiftInsert, "Ctrl+Shift+V"},
        {"rxvt-unicode", {.instance = "urxvt"}, {}, PasteChord::shiftInsert, "Ctrl+Alt+V"},
        {"Emacs, with a shell in it", {.windowClass = "Emacs", .executable = "emacs-gtk"},
         {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert, "Shift+Insert"},
        {"a terminal by its desktop entry", mystery, {.describedAsTerminal = true}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"a name merely beginning as a known one's, holding nothing", {.program = "gnome-term"},
         {.pseudoTerminals = PseudoTerminals::none}, PasteChord::controlV, "Ctrl+V"},
        // Kate: its chords were seen to paste in each part.
        {"Kate's terminal focused", kate,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"Kate's document focused", kate, {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inProcess},
         PasteChord::controlV, "Ctrl+V"},
        {"Kate with nothing exposed and a terminal open: the chord its terminal pastes with, which its text takes as "
         "nothing (its Shift+Insert is its own paste and its terminal's both, and asks which)",
         kate, {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlShiftV, kEither, true},
        {"Kate with nothing exposed and no terminal", kate, {.pseudoTerminals = PseudoTerminals::none},
         PasteChord::controlV, "Ctrl+V"},
        {"Geany with nothing exposed and a terminal open", {.windowClass = "Geany"},
         {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert, kEither, true},
        // Konsole's part where the program's own shortcuts take every chord that pastes there, or were not tried:
        // nothing is posted.
        {"KDevelop's terminal focused", kdevelop,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::none,
         "Ctrl+V (in a terminal, Paste in its right-click menu)", true},
        {"KDevelop's editor focused", kdevelop,
         {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlV, "Ctrl+V"},
        {"Kile, as Kate", kile, {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlShiftV, kEither,
         true},
        {"an unlisted program with Konsole's part, nothing exposed", kdeMystery,
         {.pseudoTerminals = PseudoTerminals::inProcess, .konsolePart = true}, PasteChord::none, kKonsoleUntried,
         true},
        {"an unlisted program with Konsole's part, its terminal focused", kdeMystery,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess, .konsolePart = true},
         PasteChord::none, kKonsoleUntried, true},
        {"an unlisted program with Konsole's part, its editor focused", kdeMystery,
         {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inProcess, .konsolePart = true},
         PasteChord::controlV, "Ctrl+V"},
        {"GNOME Builder's terminal, which takes Ctrl+Shift+V as a control character",
         {.windowClass = "gnome-builder", .program = "gnome-builder"},
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         "Shift+Insert"},
        {"GNOME Builder with nothing exposed: the keys named are those that paste in its parts",
         {.windowClass = "gnome-builder"}, {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         "Ctrl+V (Shift+Insert in a terminal)", true},
        // Terminals run in a process the window's program started (Visual Studio Code and its forks).
        {"a text area of a program whose child holds a terminal", {.windowClass = "Cursor", .program = "cursor"},
         {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inChild}, PasteChord::shiftInsert, kEither,
         true},
        {"a terminal part in a program that started one", mystery,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inChild}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"a part showing no role, in a program that holds a terminal", mystery,
         {.focus = FocusedPart::other, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         kEither, true},
        {"a listed editor whose focused part shows no role, holding a terminal", {.windowClass = "QtCreator"},
         {.focus = FocusedPart::other, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         kEither, true},
        {"a walk of its files that did not finish", mystery, {.pseudoTerminals = PseudoTerminals::unknown},
         PasteChord::shiftInsert, kEither, true},
        {"nothing held", mystery, {.pseudoTerminals = PseudoTerminals::none}, PasteChord::controlV, "Ctrl+V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PasteChoice choice = choosePaste(c.window, c.inside);
        EXPECT_EQ(choice.paste.chord, c.chord);
        EXPECT_EQ(choice.paste.keys, c.keys);
        EXPECT_EQ(choice.unchecked, c.unchecked);
    }
}

// With nothing looked at inside the window, its names alone choose; only a known terminal or Emacs settles it.
TEST(PasteChord, TheNamesAloneSettleOnlyTerminalsAndEmacs)
{
    EXPECT_TRUE(namesSettle({.windowClass = "XTerm"}));
    EXPECT_TRUE(namesSettle({.windowClass = "Emacs"}));
    EXPECT_FALSE(namesSettle({.windowClass = "kate"}));
    EXPECT_FALSE(namesSettle({.windowClass = "Mystery"}));
    EXPECT_TRUE(namesKnown({.windowClass = "kate"}));
    EXPECT_FALSE(namesKnown({.windowClass = "Mystery"}));

    EXPECT_EQ(pasteByNames({.windowClass = "Mystery"}).paste.chord, PasteChord::controlV);
    const PasteChoice kate = pasteByNames({.windowClass = "kate"});
    EXPECT_EQ(kate.paste.chord, PasteChord::controlShiftV);
    EXPECT_TRUE(kate.unchecked);
}

} // namespace
