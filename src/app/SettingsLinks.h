#pragma once
// The links into the system's Privacy & Security panes, and the request for Accessibility trust that every
// place asking for it shares. Main thread.

namespace parlane {

inline constexpr const char* kMicrophoneSettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
inline constexpr const char* kAccessibilitySettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

void openMicrophoneSettings();
void openAccessibilitySettings();
// The system's own request first, then its Accessibility pane.
void promptForAccessibility();

} // namespace parlane
