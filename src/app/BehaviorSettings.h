#pragma once
// Whether the menu-bar item is shown. Starts shown, so the item is there before the preferences are read;
// the start-up chain then syncs it from the record. Main thread.

#include "platform/async/Observable.h"

namespace parlane {

class UserPreferences;

class BehaviorSettings {
public:
    bool showsMenuBarItem() const { return showsMenuBarItem_.get(); }
    // Observers hear only of real changes.
    void setShowsMenuBarItem(bool value) { showsMenuBarItem_.set(value); }
    [[nodiscard]] platform::Connection observeShowsMenuBarItem(std::function<void(const bool&)> observer)
    {
        return showsMenuBarItem_.observe(std::move(observer));
    }

    // The record's showInMenuBar; shown when there is no record or the field is unset.
    void sync(const UserPreferences* preferences);

private:
    platform::Observable<bool> showsMenuBarItem_{true};
};

} // namespace parlane
