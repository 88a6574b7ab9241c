#pragma once
// Whether the menu-bar item is shown, and whether the desktop has a tray to show it in. Starts shown, so the item is
// there before the preferences are read; the start-up chain then syncs it from the record. Main thread.

#include "platform/async/Observable.h"

#include <functional>

namespace parlane {

class UserPreferences;

class BehaviorSettings {
public:
    BehaviorSettings() = default;
    // `trayShown` answers whether the desktop shows a tray now (a StatusNotifier or XEmbed host); without one the
    // desktop is taken to have it.
    explicit BehaviorSettings(std::function<bool()> trayShown) : trayShown_(std::move(trayShown)) {}

    // Asked afresh each time: a panel with its tray can come and go while the program runs.
    bool desktopShowsTray() const { return !trayShown_ || trayShown_(); }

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
    std::function<bool()> trayShown_;
    platform::Observable<bool> showsMenuBarItem_{true};
};

} // namespace parlane
