#pragma once
// The links into the system's Privacy & Security panes, and the request for Accessibility trust that every
// place asking for it shares. Main thread.

namespace parlane {

namespace platform {
class SystemSettings;
}

inline constexpr const char* kMicrophoneSettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
inline constexpr const char* kAccessibilitySettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// Each answers whether a program was started; when the microphone settings were not, the caller shows the notice
// below.
bool openMicrophoneSettings(platform::SystemSettings& settings);
bool openAccessibilitySettings(platform::SystemSettings& settings);
// The system's own request first, then its Accessibility pane.
bool promptForAccessibility(platform::SystemSettings& settings);

struct SettingsNotice {
    const char* title;
    const char* message;
};
// Said when the desktop has no sound settings program to start.
inline constexpr SettingsNotice kNoSoundSettingsNotice{
    "No sound settings to open",
    "Parlane found no sound settings program on this desktop (it looks for those of GNOME, KDE, Cinnamon, Budgie, "
    "Unity, MATE, Xfce and LXQt, and for pavucontrol). Open your desktop's sound settings yourself to connect or "
    "choose a microphone."};

} // namespace parlane
