/*
 * Shows a tray icon whose menu is cleared and rebuilt from the content each time it is about to
 * open, so titles, actions and the checked Style always match the content at that moment. The
 * constructor wires the menu's aboutToShow to rebuild, a left-click Trigger to popUpMenu, and the
 * behaviour setting to follow through the shown_ connection, which lives as long as the item. The
 * tray is a Qt child of this object, while the menu is owned by menu_; the destructor therefore
 * detaches the menu before menu_ deletes it.
 */
#include "app/views/MenuBarItem.h"

#include "app/BehaviorSettings.h"
#include "platform/log/Logger.h"
#include "kit/InputStyle.h"
#include "kit/Symbols.h"

#include <QActionGroup>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace parlane {

namespace {

QIcon micIcon()
{
    // The tray's panel is the desktop's: drawn in the desktop's text colour.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    // One pixmap at each of four sizes, so the tray can take the nearest to its own size; the
    // colour is read once, when the icon is made.
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) {
        icon.addPixmap(QPixmap::fromImage(Symbols::image(QStringLiteral("mic"), ink, size, SymbolWeight::medium)));
    }
    return icon;
}

QString text(const std::string& value)
{
    // The length comes from the string's size, not from a terminating NUL.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

MenuBarItem::MenuBarItem(MenuBarMenuContent content, BehaviorSettings& behaviors, QObject* parent)
    : QObject(parent), content_(std::move(content)), behaviors_(behaviors), menu_(std::make_unique<QMenu>()),
      tray_(new QSystemTrayIcon(this))
{
    menu_->setTitle(QStringLiteral("Parlane"));
    // The menu follows the appearance, as the window's menus do.
    styleMenu(menu_.get());
    tray_->setIcon(micIcon());
    tray_->setToolTip(QStringLiteral("Parlane"));
    tray_->setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarItem::rebuild);
    // Most Linux trays open an item's menu on a left click too.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            popUpMenu(QCursor::pos());
    });
    // Filled at once so that menu() has its rows even before the first showing.
    rebuild();
    shown_ = behaviors_.observeShowsMenuBarItem([this](const bool& shown) { follow(shown); });
    // Applies the setting's current value now; the observer above follows later changes.
    follow(behaviors_.showsMenuBarItem());
}

MenuBarItem::~MenuBarItem()
{
    // menu_ is destroyed with the members, but tray_ only later with the QObject children, so it
    // must not keep pointing at the menu.
    tray_->hide();
    tray_->setContextMenu(nullptr);
}

bool MenuBarItem::isInserted() const
{
    // Reports the setting, not whether a tray host actually shows the icon.
    return behaviors_.showsMenuBarItem();
}

void MenuBarItem::follow(bool shown)
{
    if (shown && !behaviors_.desktopShowsTray()) {
        // Static, so the notice is logged once per process however often the setting turns on; the
        // icon is still set visible.
        static bool told = false;
        if (!std::exchange(told, true))
            platform::Logger("app").notice(
                "no system tray host (StatusNotifier or XEmbed): the menu-bar item is not shown; the studio window "
                "and the key binds work without it");
    }
    tray_->setVisible(shown);
}

void MenuBarItem::popUpMenu(const QPoint& at)
{
    // A second click while the menu is open leaves it where it is rather than popping it again.
    if (!menu_->isVisible())
        menu_->popup(at);
}

void MenuBarItem::rebuild()
{
    // clear() drops the previous actions and with them their triggered connections, so rebuilding
    // does not pile up handlers.
    menu_->clear();
    for (auto& row : content_.rows()) {
        switch (row.kind) {
        case MenuBarMenuContent::Row::Kind::separator:
            menu_->addSeparator();
            break;
        case MenuBarMenuContent::Row::Kind::action:
            // Each action captures its own copy of the row's callback.
            connect(menu_->addAction(text(row.title)), &QAction::triggered, this, [action = row.action] { action(); });
            break;
        case MenuBarMenuContent::Row::Kind::stylePicker: {
            QMenu* picker = menu_->addMenu(text(row.title));
            styleMenu(picker);
            // Owned by the submenu; exclusive, so checking one Style unchecks the others.
            auto* group = new QActionGroup(picker);
            group->setExclusive(true);
            const StyleID current = content_.currentStyleID();
            for (const auto& item : content_.styleItems()) {
                QAction* choice = picker->addAction(text(item.name));
                choice->setCheckable(true);
                choice->setChecked(item.id == current);
                choice->setData(text(item.id.rawValue));
                group->addAction(choice);
                // Sets the chosen Style in the content; the check marks are set afresh from
                // currentStyleID at the next rebuild.
                connect(choice, &QAction::triggered, this, [this, id = item.id] { content_.setCurrentStyle(id); });
            }
            break;
        }
        }
    }
}

} // namespace parlane
