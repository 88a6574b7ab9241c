#include "platform/keys/PasteChord.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace parlane::platform {

namespace {

struct KnownProgram {
    // A class, instance name or program name; one that ends in '*' names every name that starts so.
    std::string_view name;
    WindowPaste paste;
};

constexpr WindowPaste kControlV{};
constexpr WindowPaste kControlShiftV{PasteChord::controlShiftV, "Ctrl+Shift+V"};
// xterm pastes the clipboard with no key at all: Shift+Insert and the middle button paste the primary selection.
constexpr WindowPaste kPrimaryOnly{PasteChord::shiftInsert, ""};
// rxvt-unicode pastes the clipboard with Ctrl+Alt+V, which is not posted: the same chord opens KDE's clipboard menu,
// and an X resource may take it from the terminal. Its Shift+Insert pastes the primary selection.
constexpr WindowPaste kRxvtUnicode{PasteChord::shiftInsert, "Ctrl+Alt+V"};

// Only what the programs do as shipped, under the names their windows and processes have had.
constexpr KnownProgram kKnownPrograms[] = {
    {"gnome-terminal", kControlShiftV},
    {"gnome-terminal-server", kControlShiftV},
    {"org.gnome.terminal", kControlShiftV},
    {"kgx", kControlShiftV},
    {"org.gnome.console", kControlShiftV},
    {"ptyxis", kControlShiftV},
    {"org.gnome.ptyxis", kControlShiftV},
    {"konsole", kControlShiftV},
    {"org.kde.konsole", kControlShiftV},
    {"yakuake", kControlShiftV},
    {"org.kde.yakuake", kControlShiftV},
    {"xfce4-terminal", kControlShiftV},
    {"tilix", kControlShiftV},
    {"com.gexperts.tilix", kControlShiftV},
    {"terminator", kControlShiftV},
    {"alacritty", kControlShiftV},
    {"kitty", kControlShiftV},
    {"lxterminal", kControlShiftV},
    {"mate-terminal", kControlShiftV},
    {"terminology", kControlShiftV},
    {"org.wezfurlong.wezterm", kControlShiftV},
    {"wezterm", kControlShiftV},
    {"wezterm-gui", kControlShiftV},
    {"qterminal", kControlShiftV},
    {"guake", kControlShiftV},
    {"tilda", kControlShiftV},
    {"st-256color", kControlShiftV},
    {"st", kControlShiftV},
    {"sakura", kControlShiftV},
    {"roxterm", kControlShiftV},
    {"cool-retro-term", kControlShiftV},
    {"deepin-terminal", kControlShiftV},
    {"tabby", kControlShiftV},
    {"hyper", kControlShiftV},
    {"foot", kControlShiftV},
    {"footclient", kControlShiftV},
    {"ghostty", kControlShiftV},
    {"com.mitchellh.ghostty", kControlShiftV},
    {"cosmic-term", kControlShiftV},
    {"com.system76.cosmicterm", kControlShiftV},
    {"contour", kControlShiftV},
    {"org.contourterminal.contour", kControlShiftV},
    {"rio", kControlShiftV},
    {"io.elementary.terminal", kControlShiftV},
    {"station", kControlShiftV},
    {"xterm", kPrimaryOnly},
    {"uxterm", kPrimaryOnly},
    {"rxvt", kPrimaryOnly},
    {"urxvt", kRxvtUnicode},
    {"urxvtd", kRxvtUnicode},
    {"rxvt-unicode", kRxvtUnicode},
    // Editors and IDEs that hold pseudo-terminals for the terminals inside them, and paste with Ctrl+V.
    {"code", kControlV},
    {"code-oss", kControlV},
    {"vscodium", kControlV},
    {"codium", kControlV},
    {"jetbrains-*", kControlV},
    {"kate", kControlV},
    {"org.kde.kate", kControlV},
    {"kdevelop", kControlV},
    {"org.kde.kdevelop", kControlV},
    {"geany", kControlV},
    {"qtcreator", kControlV},
    {"org.gnome.builder", kControlV},
    {"gnome-builder", kControlV},
    {"sublime_text", kControlV},
    {"zed", kControlV},
    {"dev.zed.zed", kControlV},
};

bool sameLetters(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The kernel keeps this much of a process's name.
constexpr std::size_t kProgramNameBytes = 15;

// Whether `known` names `name`; `cut`: a process's name, which may be the start of a longer one.
bool names(std::string_view known, std::string_view name, bool cut)
{
    if (known.ends_with('*')) {
        known.remove_suffix(1);
        return name.size() >= known.size() && sameLetters(known, name.substr(0, known.size()));
    }
    if (cut && name.size() == kProgramNameBytes && known.size() > name.size())
        known = known.substr(0, name.size());
    return sameLetters(known, name);
}

} // namespace

WindowPaste windowPaste(const WindowFacts& window)
{
    const std::pair<std::string_view, bool> named[] = {
        {window.windowClass, false}, {window.instance, false}, {window.program, true}, {window.executable, false}};
    for (const auto& [name, cut] : named) {
        if (name.empty())
            continue;
        for (const auto& known : kKnownPrograms)
            if (names(known.name, name, cut))
                return known.paste;
    }
    if (window.holdsPseudoTerminal.value_or(false))
        return kControlShiftV;
    return {};
}

} // namespace parlane::platform
