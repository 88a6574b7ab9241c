#include "platform/keys/PasteChord.h"

#include <gtest/gtest.h>

using namespace parlane::platform;

namespace {

// Every terminal of today's desktops, by the class (or program) their windows have: the clipboard's chord is
// Ctrl+Shift+V in each.
TEST(PasteChord, EveryKnownTerminalPastesWithControlShiftV)
{
    for (const char* name :
         {"Gnome-terminal", "kgx", "org.gnome.Console", "org.gnome.Ptyxis", "konsole", "yakuake", "sakura", "Roxterm",
          "cool-retro-term", "deepin-terminal", "tabby", "Hyper", "foot", "com.mitchellh.ghostty", "cosmic-term",
          "contour", "rio", "io.elementary.terminal", "Station", "Xfce4-terminal", "kitty", "Alacritty"}) {
        SCOPED_TRACE(name);
        const WindowPaste paste = windowPaste({.windowClass = name});
        EXPECT_EQ(paste.chord, PasteChord::controlShiftV);
        EXPECT_EQ(paste.keys, "Ctrl+Shift+V");
    }
}

TEST(PasteChord, AWindowIsKnownByItsFirstNamedSignalElseByItsPseudoTerminal)
{
    struct Case {
        const char* what;
        WindowFacts window;
        PasteChord chord;
        std::string_view keys;
    };
    const Case cases[] = {
        {"the instance name", {.windowClass = "Mystery", .instance = "sakura"}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"the program, as the kernel cuts its name",
         {.windowClass = "Mystery", .program = "gnome-terminal-"},
         PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"a name merely beginning as a known one's", {.program = "gnome-term"}, PasteChord::controlV, "Ctrl+V"},
        {"the executable", {.executable = "wezterm-gui"}, PasteChord::controlShiftV, "Ctrl+Shift+V"},
        {"a pseudo-terminal alone", {.windowClass = "Mystery", .holdsPseudoTerminal = true}, PasteChord::controlShiftV,
         "Ctrl+Shift+V"},
        {"an IDE holding one", {.windowClass = "jetbrains-pycharm-ce", .holdsPseudoTerminal = true},
         PasteChord::controlV, "Ctrl+V"},
        {"the class before the program", {.windowClass = "Code", .program = "kitty"}, PasteChord::controlV, "Ctrl+V"},
        {"xterm", {.windowClass = "UXTerm"}, PasteChord::shiftInsert, ""},
        {"rxvt-unicode", {.instance = "urxvt"}, PasteChord::shiftInsert, "Ctrl+Alt+V"},
        {"nothing known", {.windowClass = "Gedit", .holdsPseudoTerminal = false}, PasteChord::controlV, "Ctrl+V"},
        {"a process that could not be seen", {.windowClass = "Mystery"}, PasteChord::controlV, "Ctrl+V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowPaste paste = windowPaste(c.window);
        EXPECT_EQ(paste.chord, c.chord);
        EXPECT_EQ(paste.keys, c.keys);
    }
}

} // namespace
