#include "platform/keys/PasteChord.h"

#include <gtest/gtest.h>

using namespace parlane::platform;

namespace {

// Every terminal of today's desktops, by the class (or program) their windows have: the clipboard's chord is
// Ctrl+Shift+V in each, whatever is found inside.
TEST(PasteChord, EveryKnownTerminalPastesWithControlShiftV)
{
    for (const char* name :
         {"Gnome-terminal", "kgx", "org.gnome.Console", "org.gnome.Ptyxis", "konsole", "yakuake", "sakura", "Roxterm",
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
    const WindowFacts code{.windowClass = "Code", .program = "code"};
    const WindowFacts mystery{.windowClass = "Mystery", .program = "mystery"};
    constexpr std::string_view kEither = "Ctrl+V (Ctrl+Shift+V in a terminal)";
    const Case cases[] = {
        {"the instance name", {.windowClass = "Mystery", .instance = "sakura"}, {}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"the program, as the kernel cuts its name",
         {.windowClass = "Mystery", .program = "gnome-terminal-"},
         {},
         PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"a name merely beginning as a known one's", {.program = "gnome-term"}, {}, PasteChord::controlV, "Ctrl+V"},
        {"the executable", {.executable = "wezterm-gui"}, {}, PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"the class before the program", {.windowClass = "Kitty", .program = "code"}, {}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"xterm", {.windowClass = "UXTerm"}, {}, PasteChord::shiftInsert, ""},
        {"rxvt-unicode", {.instance = "urxvt"}, {}, PasteChord::shiftInsert, "Ctrl+Alt+V"},
        {"Emacs, with a shell in it", {.windowClass = "Emacs", .executable = "emacs-gtk"},
         {.holdsPseudoTerminal = true}, PasteChord::shiftInsert, "Shift+Insert"},
        // An editor with a terminal inside: the focused part decides.
        {"Kate's terminal focused", kate, {.focus = FocusedPart::terminal, .holdsPseudoTerminal = true},
         PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"Kate's document focused", kate, {.focus = FocusedPart::text, .holdsPseudoTerminal = true},
         PasteChord::controlV, "Ctrl+V"},
        {"Kate's file list focused", kate, {.focus = FocusedPart::other, .holdsPseudoTerminal = true},
         PasteChord::controlV, "Ctrl+V"},
        {"Kate with nothing exposed and a terminal open: the chord its terminal pastes with, which its text takes as "
         "nothing (its Shift+Insert is its own paste and its terminal's both, and asks which)",
         kate, {.holdsPseudoTerminal = true}, PasteChord::controlShiftV, kEither, true},
        {"Kate with nothing exposed and no terminal", kate, {.holdsPseudoTerminal = false}, PasteChord::controlV,
         "Ctrl+V"},
        {"Kate whose files were not seen", kate, {}, PasteChord::controlShiftV, kEither, true},
        {"Geany with nothing exposed and a terminal open", {.windowClass = "Geany"}, {.holdsPseudoTerminal = true},
         PasteChord::shiftInsert, kEither, true},
        // Visual Studio Code's terminals run in another process and take keys in a text area.
        {"Code's terminal", code, {.focus = FocusedPart::terminal}, PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"Code's text area", code, {.focus = FocusedPart::text, .holdsPseudoTerminal = false},
         PasteChord::shiftInsert, kEither, true},
        {"Code with nothing exposed", code, {.holdsPseudoTerminal = false}, PasteChord::shiftInsert, kEither, true},
        // A program nothing names.
        {"a terminal part inside a program with no terminal of its own", mystery,
         {.focus = FocusedPart::terminal, .holdsPseudoTerminal = false}, PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"a text part inside a program that holds a terminal", mystery,
         {.focus = FocusedPart::text, .holdsPseudoTerminal = true}, PasteChord::controlV, "Ctrl+V"},
        {"a part showing no role, in a program that holds a terminal", mystery,
         {.focus = FocusedPart::other, .holdsPseudoTerminal = true}, PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"a pseudo-terminal alone", mystery, {.holdsPseudoTerminal = true}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"a pseudo-terminal in a program whose names say it edits",
         {.windowClass = "Gnome-text-editor", .program = "gnome-text-edit"}, {.holdsPseudoTerminal = true},
         PasteChord::shiftInsert, kEither, true},
        {"a pseudo-terminal in a file manager by its desktop entry", mystery,
         {.holdsPseudoTerminal = true, .described = ProgramKind::editor}, PasteChord::shiftInsert, kEither, true},
        {"a terminal by its desktop entry alone", mystery, {.described = ProgramKind::terminal},
         PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"nothing known", mystery, {.holdsPseudoTerminal = false}, PasteChord::controlV, "Ctrl+V"},
        {"a process that could not be seen", mystery, {}, PasteChord::controlV, "Ctrl+V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PasteChoice choice = choosePaste(c.window, c.inside);
        EXPECT_EQ(choice.paste.chord, c.chord);
        EXPECT_EQ(choice.paste.keys, c.keys);
        EXPECT_EQ(choice.unchecked, c.unchecked);
        // Shift+Insert, sent unchecked, may reach a terminal part, which pastes the primary selection with it.
        if (c.unchecked) {
            EXPECT_EQ(choice.paste.viaPrimary, c.chord == PasteChord::shiftInsert);
        }
        EXPECT_FALSE(choice.why.empty());
    }
}

// Where the focused part stays unknown in a program with an editor and a terminal, no chord goes out that a shell
// takes as a control character, whichever program it is.
TEST(PasteChord, AProgramWithAnEditorAndATerminalNeverGetsAControlCharacterBlind)
{
    for (const char* name : {"kate", "org.kde.kdevelop", "Geany", "Gedit", "Pluma", "dolphin", "jetbrains-idea",
                             "code", "VSCodium", "sublime_text", "zed", "qtcreator", "org.gnome.Builder", "Emacs"}) {
        SCOPED_TRACE(name);
        const PasteChoice choice = choosePaste({.windowClass = name}, {.holdsPseudoTerminal = true});
        EXPECT_NE(choice.paste.chord, PasteChord::controlV);
    }
}

// What is looked up inside a window, and when.
TEST(PasteChord, OnlyWhatTheNamesLeaveOpenIsLookedAt)
{
    EXPECT_TRUE(namesSettle({.windowClass = "XTerm"}));
    EXPECT_TRUE(namesSettle({.windowClass = "Emacs"}));
    EXPECT_FALSE(namesSettle({.windowClass = "kate"}));
    EXPECT_FALSE(namesSettle({.windowClass = "Mystery"}));

    EXPECT_TRUE(pseudoTerminalMatters({.windowClass = "kate"}));
    EXPECT_FALSE(pseudoTerminalMatters({.windowClass = "Code"})) << "its terminals are another process's";
    EXPECT_TRUE(pseudoTerminalMatters({.windowClass = "Mystery"}));

    const WindowFacts mystery{.windowClass = "Mystery"};
    EXPECT_TRUE(descriptionMatters(mystery, {.holdsPseudoTerminal = true}));
    EXPECT_FALSE(descriptionMatters(mystery, {.focus = FocusedPart::text, .holdsPseudoTerminal = true}));
    EXPECT_FALSE(descriptionMatters(mystery, {.holdsPseudoTerminal = false}));
    EXPECT_FALSE(descriptionMatters({.windowClass = "kate"}, {.holdsPseudoTerminal = true}));
}

} // namespace
