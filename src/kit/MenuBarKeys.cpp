#include "kit/MenuBarKeys.h"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QStyle>

namespace parlane {
namespace {

constexpr auto kOpenKey = Qt::Key_F10;

// Escape or F10 in an open menu of the bar closes it and gives the focus back. Qt's own Escape leaves the bar holding
// the focus with its title lit, a second stop the user has to know of; and the menu takes every key while it is up,
// so the window's F10 never hears the second press.
class MenuBarMenus final : public QObject {
public:
    explicit MenuBarMenus(QMenuBar* bar) : QObject(bar)
    {
        bar->installEventFilter(this);
        for (QAction* action : bar->actions())
            follow(action);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ActionAdded && watched == parent())
            follow(static_cast<QActionEvent*>(event)->action());
        if (event->type() == QEvent::KeyPress && qobject_cast<QMenu*>(watched)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == kOpenKey || key->key() == Qt::Key_Escape) && key->modifiers() == Qt::NoModifier) {
                static_cast<QMenu*>(watched)->hide();
                // Opened from the bar's own keys (Alt, then Down), the bar still holds the focus: its Escape gives
                // the focus back to where it came from.
                auto* bar = static_cast<QMenuBar*>(parent());
                if (bar->hasFocus()) {
                    QKeyEvent leave(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(bar, &leave);
                }
                return true;
            }
        }
        return false;
    }

private:
    void follow(QAction* action)
    {
        if (QMenu* menu = action->menu(); menu && !menus_.contains(menu)) {
            menus_.append(menu);
            menu->installEventFilter(this);
        }
    }

    QList<QPointer<QMenu>> menus_;
};

void openFirstMenu(QMenuBar* bar)
{
    if (!bar->isVisible())
        return;
    for (QAction* title : bar->actions()) {
        QMenu* menu = title->menu();
        if (!menu || !title->isVisible() || !title->isEnabled())
            continue;
        bar->setActiveAction(title);
        // The first item the keys can reach, as Down would find it: a greyed one too where the menu's style lets the
        // keys stop there.
        const bool greyedReached = menu->style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, menu);
        for (QAction* item : menu->actions())
            if (!item->isSeparator() && item->isVisible() && (item->isEnabled() || greyedReached)) {
                menu->setActiveAction(item);
                break;
            }
        return;
    }
}

} // namespace

void addMenuBarKeys(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    new MenuBarMenus(bar);
    auto* open = new QShortcut(QKeySequence(kOpenKey), window);
    open->setContext(Qt::WindowShortcut);
    QObject::connect(open, &QShortcut::activated, bar, [bar] { openFirstMenu(bar); });
}

} // namespace parlane
