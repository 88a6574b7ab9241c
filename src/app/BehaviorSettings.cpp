/*
 * Copies the record's menu-bar choice into the observable flag, falling back to shown.
 */
#include "app/BehaviorSettings.h"

#include "model/UserPreferences.h"

namespace parlane {

void BehaviorSettings::sync(const UserPreferences* preferences)
{
    setShowsMenuBarItem(preferences ? preferences->showInMenuBarOrDefault() : true);
}

} // namespace parlane
