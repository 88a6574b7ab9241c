/*
 * Opens the Privacy panes by their addresses and passes on whether a program started; the
 * Accessibility request runs the system's own prompt before opening that pane.
 */
#include "app/SettingsLinks.h"

#include "platform/workspace/SystemSettings.h"

namespace parlane {

bool openMicrophoneSettings(platform::SystemSettings& settings)
{
    return settings.open(kMicrophoneSettingsAddress);
}

bool openAccessibilitySettings(platform::SystemSettings& settings)
{
    return settings.open(kAccessibilitySettingsAddress);
}

bool promptForAccessibility(platform::SystemSettings& settings)
{
    settings.promptForAccessibility();
    return openAccessibilitySettings(settings);
}

} // namespace parlane
