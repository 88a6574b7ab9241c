#pragma once
// The settings panes the application points the user to. The addresses are the system's
// "x-apple.systempreferences:" ones; on Linux the nearest thing happens: the microphone pane starts the desktop's
// sound settings when a known program is installed, and X11 has no Accessibility pane or prompt (synthetic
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
    // The programs tried for the sound settings, in order: GNOME's Settings, KDE's System Settings.
    struct Launcher {
        std::string program;
        std::vector<std::string> arguments;
    };
    static const std::vector<Launcher>& soundSettingsLaunchers();

    void promptForAccessibility() override;
    bool open(std::string_view address) override;
};

// Records every call in order: "prompt", then "open <address>"; opening answers `opens`.
class FakeSystemSettings final : public SystemSettings {
public:
    std::vector<std::string> calls;
    bool opens = true;

    void promptForAccessibility() override { calls.emplace_back("prompt"); }
    bool open(std::string_view address) override
    {
        calls.push_back("open " + std::string(address));
        return opens;
    }
};

} // namespace parlane::platform
