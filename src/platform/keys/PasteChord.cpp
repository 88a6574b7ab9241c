#include "platform/keys/PasteChord.h"

#include <algorithm>
#include <cctype>

namespace parlane::platform {

namespace {

struct KnownWindow {
    std::string_view windowClass;
    WindowPaste paste;
};

constexpr WindowPaste kControlShiftV{PasteChord::controlShiftV, "Ctrl+Shift+V"};

// Only what the programs do as shipped. xterm pastes the clipboard with no key at all (Shift+Insert and the middle
// button paste the primary selection). rxvt-unicode pastes it with Ctrl+Alt+V, which is not posted: the same chord
// opens KDE's clipboard menu, and an X resource may take it from the terminal.
constexpr KnownWindow kKnownWindows[] = {
    {"gnome-terminal", kControlShiftV},
    {"konsole", kControlShiftV},
    {"xfce4-terminal", kControlShiftV},
    {"tilix", kControlShiftV},
    {"terminator", kControlShiftV},
    {"alacritty", kControlShiftV},
    {"kitty", kControlShiftV},
    {"lxterminal", kControlShiftV},
    {"mate-terminal", kControlShiftV},
    {"terminology", kControlShiftV},
    {"org.wezfurlong.wezterm", kControlShiftV},
    {"qterminal", kControlShiftV},
    {"guake", kControlShiftV},
    {"tilda", kControlShiftV},
    {"st-256color", kControlShiftV},
    {"xterm", {PasteChord::byHand, ""}},
    {"uxterm", {PasteChord::byHand, ""}},
    {"urxvt", {PasteChord::byHand, "Ctrl+Alt+V"}},
};

bool sameLetters(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

WindowPaste windowPaste(std::string_view windowClass)
{
    for (const auto& known : kKnownWindows)
        if (sameLetters(known.windowClass, windowClass))
            return known.paste;
    return {};
}

} // namespace parlane::platform
