#pragma once
// The menu-bar item: a tray icon titled "Parlane" with the "mic" symbol, shown while the behaviour settings
// ask for it, whose menu is built afresh from MenuBarMenuContent each time it is about to show (the Style
// picker a submenu with one checkable item per Style). A tray needs a StatusNotifier or XEmbed host; without
// one the item stays away (logged once) and the application runs on without it. Main thread.

#include "app/MenuBarMenuContent.h"
#include "platform/async/Signal.h"

#include <QObject>

#include <memory>

class QMenu;
class QPoint;
class QSystemTrayIcon;

namespace parlane {

class BehaviorSettings;

class MenuBarItem : public QObject {
    Q_OBJECT
public:
    MenuBarItem(MenuBarMenuContent content, BehaviorSettings& behaviors, QObject* parent = nullptr);
    ~MenuBarItem() override;

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // The settings ask for the item (whether or not a tray host shows it).
    bool isInserted() const;
    // Builds the menu from the content now (it also happens before each showing).
    void rebuild();
    // Opens the menu at `at`, as a left click on the tray icon does.
    void popUpMenu(const QPoint& at);

private:
    void follow(bool shown);

    MenuBarMenuContent content_;
    BehaviorSettings& behaviors_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_;
    platform::Connection shown_;
};

} // namespace parlane
