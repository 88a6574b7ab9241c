#pragma once
// The settings panes the application points the user to. The addresses are the system's
// "x-apple.systempreferences:" ones; on Linux the nearest thing happens: the microphone pane starts the desktop's
// sound settings, or a mixer, when a known program is installed, and X11 has no Accessibility pane or prompt (synthetic
// input works or it does not), so those only log. Opening answers whether a program was started, so that the
// caller can say so when the desktop has none. Main thread.

#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {

class SystemSettings {
public:
    virtual ~SystemSettings() = default;

    // Asks the system to show its own request for Accessibility trust.
    virtual void promptForAccessibility() = 0;
    // Opens the pane the address names; an address that does not parse, or names no known pane, does nothing.
    // True when a program was started for it.
    virtual bool open(std::string_view address) = 0;
};

class DesktopSystemSettings final : public SystemSettings {
public:
    // A program that shows the sound settings, and the desktops it belongs to (as XDG_CURRENT_DESKTOP names
    // them; none: any desktop).
    struct Launcher {
        std::string program;
        std::vector<std::string> arguments;
        std::vector<std::string> desktops;
    };
    // Every program known, in the order tried on a desktop none of them belongs to: the desktops' own settings
    // (GNOME, KDE, Cinnamon, Budgie, Unity, MATE, Xfce), then the mixers that serve any desktop.
    static const std::vector<Launcher>& soundSettingsLaunchers();
    // The order tried on `currentDesktop` (XDG_CURRENT_DESKTOP, a colon-separated list): that desktop's programs
    // first, then the rest in their order.
    static std::vector<Launcher> launchersFor(std::string_view currentDesktop);

    void promptForAccessibility() override;
    bool open(std::string_view address) override;
};

} // namespace parlane::platform
