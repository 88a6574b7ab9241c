#include "app/SettingsLinks.h"

#include "platform/workspace/SystemSettings.h"

namespace parlane {

bool openMicrophoneSettings()
{
    return platform::SystemSettings::shared().open(kMicrophoneSettingsAddress);
}

bool openAccessibilitySettings()
{
    return platform::SystemSettings::shared().open(kAccessibilitySettingsAddress);
}

bool promptForAccessibility()
{
    platform::SystemSettings::shared().promptForAccessibility();
    return openAccessibilitySettings();
}

} // namespace parlane
