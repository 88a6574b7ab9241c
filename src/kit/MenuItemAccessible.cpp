/*
 * Hands Qt an interface for each QAction shown in a QMenu or QMenuBar, through the kit's
 * accessible factory. Each interface holds guarded pointers to the action and the widget that
 * shows it, and asks them for its name, states and place, mapped to the screen. An item that opens
 * a menu registers its bus path with readAsMenu the first time its role is asked once it has an
 * id, and unregisters it when the interface goes. Shortcuts are rewritten into the AT-SPI key
 * binding form.
 */
#include "kit/MenuItemAccessible.h"

#include "kit/AccessibleFactory.h"
#include "platform/accessibility_bus/MenuRoles.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <private/qaccessiblecache_p.h>

namespace parlane {
namespace {

// The menu or menu bar that shows `action`, if any.
QWidget* ownerOf(QAction* action)
{
    // The first menu or menu bar among the associated objects wins, so an action shown in several
    // places is described as an item of that one.
    for (QObject* shown : action->associatedObjects())
        if (qobject_cast<QMenu*>(shown) || qobject_cast<QMenuBar*>(shown))
            return static_cast<QWidget*>(shown);
    return nullptr;
}

QAccessibleInterface* menuItemAccessibility(const QString& className, QObject* object)
{
    // Returning null for any other class leaves the object to other factories.
    if (className != QLatin1String("QAction"))
        return nullptr;
    auto* action = qobject_cast<QAction*>(object);
    QWidget* owner = action ? ownerOf(action) : nullptr;
    // An action that no menu or menu bar shows gets no interface from here.
    return owner ? new MenuItemAccessible(owner, action) : nullptr;
}

// The result is in the owner's own coordinates; an owner of neither kind gives an empty rect.
QRect actionRect(QWidget* owner, QAction* action)
{
    if (auto* menu = qobject_cast<QMenu*>(owner))
        return menu->actionGeometry(action);
    if (auto* bar = qobject_cast<QMenuBar*>(owner))
        return bar->actionGeometry(action);
    return {};
}

QAction* activeAction(QWidget* owner)
{
    if (auto* menu = qobject_cast<QMenu*>(owner))
        return menu->activeAction();
    if (auto* bar = qobject_cast<QMenuBar*>(owner))
        return bar->activeAction();
    return nullptr;
}

// GTK's name of a key Qt writes as `portable` ("Q" is "q", "PgDown" is "Page_Down"); the rest are the same.
QString gtkKeyName(const QString& portable)
{
    // A single character is lower-cased ("Q" gives "q"); longer names other than the five below,
    // such as "F5" or "Return", pass unchanged.
    if (portable.size() == 1)
        return portable.toLower();
    if (portable == QLatin1String("PgUp"))
        return QStringLiteral("Page_Up");
    if (portable == QLatin1String("PgDown"))
        return QStringLiteral("Page_Down");
    if (portable == QLatin1String("Del"))
        return QStringLiteral("Delete");
    if (portable == QLatin1String("Ins"))
        return QStringLiteral("Insert");
    if (portable == QLatin1String("Esc"))
        return QStringLiteral("Escape");
    return portable;
}

} // namespace

// Searching again from at + 1 skips the character that slid into the removed place, so "&&Save"
// becomes "&Save" and "&File" becomes "File"; a trailing "&" is removed too.
QString MenuItemAccessible::withoutMnemonic(QString text)
{
    // Each "&" goes; the one after it, if also "&", stays.
    for (qsizetype at = text.indexOf(u'&'); at >= 0 && at < text.size(); at = text.indexOf(u'&', at + 1))
        text.remove(at, 1);
    return text;
}

MenuItemAccessible::MenuItemAccessible(QWidget* owner, QAction* action) : owner_(owner), action_(action) {}

// An item registered to be read as a menu takes that back when its interface goes, so its path is
// not left marked.
MenuItemAccessible::~MenuItemAccessible()
{
    if (!menuPath_.empty())
        platform::readAsMenu(menuPath_, false);
}

void MenuItemAccessible::install()
{
    installAccessibleFactory(menuItemAccessibility);
}

QString MenuItemAccessible::keyBinding(const QAction* action)
{
    const QKeySequence shortcut = action->shortcut();
    if (shortcut.isEmpty())
        return {};
    // Only the first chord of a shortcut of several is told; modifiers go in the order Control,
    // Alt, Shift, Super, so Ctrl+Shift+S gives ";;<Control><Shift>s".
    const QKeyCombination chord = shortcut[0];
    QString accelerator;
    const Qt::KeyboardModifiers modifiers = chord.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        accelerator += QStringLiteral("<Control>");
    if (modifiers & Qt::AltModifier)
        accelerator += QStringLiteral("<Alt>");
    if (modifiers & Qt::ShiftModifier)
        accelerator += QStringLiteral("<Shift>");
    if (modifiers & Qt::MetaModifier)
        accelerator += QStringLiteral("<Super>");
    // The key alone, in portable text, then in GTK's spelling: "PgDown" becomes "Page_Down".
    accelerator += gtkKeyName(QKeySequence(chord.key()).toString(QKeySequence::PortableText));
    // The two leading separators leave the mnemonic and the path empty.
    return QStringLiteral(";;") + accelerator;
}

bool MenuItemAccessible::isValid() const
{
    // Once the owner or the action is destroyed, the interface is invalid and the other methods
    // give empty answers.
    return owner_ && action_;
}

QObject* MenuItemAccessible::object() const
{
    return action_;
}

QWindow* MenuItemAccessible::window() const
{
    return owner_ ? owner_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* MenuItemAccessible::parent() const
{
    // The item's parent is the menu's or menu bar's own interface.
    return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
}

QAccessibleInterface* MenuItemAccessible::child(int index) const
{
    // An item that opens a menu holds it.
    if (index == 0 && action_ && action_->menu())
        return QAccessible::queryAccessibleInterface(action_->menu());
    return nullptr;
}

int MenuItemAccessible::childCount() const
{
    // Matches child and indexOfChild: one child, at index 0, only while the action opens a menu.
    return action_ && action_->menu() ? 1 : 0;
}

int MenuItemAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    return child && action_ && action_->menu() && child->object() == action_->menu() ? 0 : -1;
}

QAccessibleInterface* MenuItemAccessible::childAt(int, int) const
{
    return nullptr;
}

QRect MenuItemAccessible::rect() const
{
    if (!isValid())
        return {};
    const QRect local = actionRect(owner_, action_);
    // An action with no geometry in its owner gives an empty rect rather than a point on screen.
    return local.isValid() ? QRect(owner_->mapToGlobal(local.topLeft()), local.size()) : QRect();
}

QAccessible::Role MenuItemAccessible::role() const
{
    if (action_ && action_->isSeparator())
        return QAccessible::Separator;
    // Qt has no role for an item that opens a menu; a reader reads it as a menu all the same. The bridge asks the role
    // before it answers the bus, once the item has its id.
    auto* self = const_cast<MenuItemAccessible*>(this);
    // Registration happens at most once, since menuPath_ stays set after it; while the cache has
    // no id for this interface yet, a later call tries again.
    if (menuPath_.empty() && action_ && action_->menu())
        if (const QAccessible::Id id = QAccessibleCache::instance()->idForInterface(self)) {
            menuPath_ = platform::accessiblePath(id);
            platform::readAsMenu(menuPath_, true);
        }
    return QAccessible::MenuItem;
}

QAccessible::State MenuItemAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    // Hidden when either the owner or the action is hidden.
    if (!owner_->isVisible() || !action_->isVisible())
        s.invisible = true;
    s.focusable = !action_->isSeparator();
    // Focus follows the owner's active (highlighted) action, not keyboard focus.
    s.focused = activeAction(owner_) == action_;
    // A separator is reported disabled and, above, not focusable.
    s.disabled = action_->isSeparator() || !action_->isEnabled();
    s.checkable = action_->isCheckable();
    s.checked = action_->isChecked();
    s.hasPopup = action_->menu() != nullptr;
    return s;
}

QString MenuItemAccessible::text(QAccessible::Text t) const
{
    if (!action_)
        return {};
    switch (t) {
    // The name drops mnemonic markers; the accelerator below keeps Qt's native form ("Ctrl+Q"),
    // while the bus form comes from keyBinding.
    case QAccessible::Name: return withoutMnemonic(action_->text());
    case QAccessible::Description: return action_->statusTip();
    case QAccessible::Help: return action_->whatsThis();
    case QAccessible::Accelerator: return action_->shortcut().toString(QKeySequence::NativeText);
    default: return {};
    }
}

// Names and texts cannot be set from outside; the request is ignored.
void MenuItemAccessible::setText(QAccessible::Text, const QString&) {}

void* MenuItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the action interface is offered.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList MenuItemAccessible::actionNames() const
{
    // A greyed item keeps its action, so that its shortcut is still told; doing it does nothing.
    if (!action_ || action_->isSeparator())
        return {};
    // One action: show the menu for an item that opens one, press for any other.
    return {action_->menu() ? showMenuAction() : pressAction()};
}

void MenuItemAccessible::doAction(const QString& actionName)
{
    // A greyed item lists its action but doing it is ignored here, as is any item whose owner is
    // gone.
    if (!action_ || !action_->isEnabled() || !owner_)
        return;
    if (actionName == pressAction()) {
        action_->trigger();
    } else if (actionName == showMenuAction()) {
        // Showing a menu marks the item active in its owner, the bar or the menu.
        if (auto* bar = qobject_cast<QMenuBar*>(owner_.data()))
            bar->setActiveAction(action_);
        else if (auto* menu = qobject_cast<QMenu*>(owner_.data()))
            menu->setActiveAction(action_);
    }
}

QStringList MenuItemAccessible::keyBindingsForAction(const QString&) const
{
    // The same binding is given whatever action name is asked for.
    const QString binding = action_ ? keyBinding(action_) : QString();
    return binding.isEmpty() ? QStringList() : QStringList{binding};
}

} // namespace parlane
