#include "app/BehaviorSettings.h"

#include "model/UserPreferences.h"

namespace parlane {

BehaviorSettings& BehaviorSettings::shared()
{
    static BehaviorSettings settings;
    return settings;
}

void BehaviorSettings::sync(const UserPreferences* preferences)
{
    setShowsMenuBarItem(preferences ? preferences->showInMenuBarOrDefault() : true);
}

} // namespace parlane
