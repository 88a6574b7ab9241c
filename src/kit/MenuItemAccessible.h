#pragma once
// What an item of a menu or of a menu bar says to assistive technology: all that Qt's own interface for it says (its
// name, role, states, place and actions), save that its shortcut is told where a screen reader looks for it. AT-SPI
// reads an item's key binding as "<mnemonic>;<path>;<accelerator>" and Orca says the third part, where Qt gives the
// shortcut alone ("Ctrl+Q"), which it takes for the second and never says. Qt's interface is private to Qt, so this
// one stands in its place for every item of a menu the kit styles (styleMenu). An item that opens a menu (the menu
// bar's title) is read on the bus as the menu it is, as GTK tells it (MenuRoles.h).

#include <QAccessibleInterface>
#include <QPointer>

#include <string>

class QAction;
class QWidget;

namespace parlane {

class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // `owner` is the QMenu or QMenuBar that shows `action`.
    MenuItemAccessible(QWidget* owner, QAction* action);
    ~MenuItemAccessible() override;

    // Makes every item of a menu or menu bar say itself through this interface, from now on.
    static void install();
    // The key binding as AT-SPI writes it: no mnemonic, no path, and the shortcut in GTK's accelerator form
    // (";;<Control>q"); empty without a shortcut.
    static QString keyBinding(const QAction* action);
    // A title as it reads: "&Parlane" is "Parlane", "&&" one ampersand.
    static QString withoutMnemonic(QString text);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QPointer<QWidget> owner_;
    QPointer<QAction> action_;
    // Where the bus names an item that opens a menu, once told to read it as a menu.
    mutable std::string menuPath_;
};

} // namespace parlane
