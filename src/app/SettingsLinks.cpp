#include "app/SettingsLinks.h"

#include "platform/workspace/SystemSettings.h"

namespace parlane {

void openMicrophoneSettings()
{
    platform::SystemSettings::shared().open(kMicrophoneSettingsAddress);
}

void openAccessibilitySettings()
{
    platform::SystemSettings::shared().open(kAccessibilitySettingsAddress);
}

void promptForAccessibility()
{
    platform::SystemSettings::shared().promptForAccessibility();
    openAccessibilitySettings();
}

} // namespace parlane
