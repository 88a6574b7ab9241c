/*
 * Builds message boxes that open without blocking. makeBox makes a box that deletes itself once
 * closed, styled and carrying its alert text. openQuestion adds Cancel and a confirm button and
 * reports through `answered` whether the confirm button closed the box. makeNotice makes the
 * message label selectable and adds OK; openNotice opens such a notice at once.
 */
#include "kit/Question.h"

#include "kit/AlertText.h"
#include "kit/InputStyle.h"

#include <QLabel>
#include <QPushButton>

namespace parlane {

void markDestructive(QMessageBox* box, QPushButton* destructive)
{
    destructive->setAutoDefault(false);
    destructive->setDefault(false);
    styleDestructiveButton(destructive);
    // Only the first push button with RejectRole becomes the default and Escape button. A box
    // without one keeps its own default.
    for (QAbstractButton* button : box->buttons()) {
        auto* cancel = qobject_cast<QPushButton*>(button);
        if (cancel && box->buttonRole(cancel) == QMessageBox::RejectRole) {
            box->setDefaultButton(cancel);
            box->setEscapeButton(cancel);
            return;
        }
    }
}

namespace {

// A box that deletes itself once closed, with the window title and both texts as plain text.
QMessageBox* makeBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& message)
{
    auto* box = new QMessageBox(parent);
    // Callers need not delete the box. The returned pointer is good only until the box closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    styleDialog(box);
    box->setWindowTitle(title);
    setAlertText(box, title, message);
    return box;
}

} // namespace

QMessageBox* openQuestion(QWidget* parent, const QString& title, const QString& message, const QString& confirm,
                          QMessageBox::ButtonRole confirmRole, std::function<void(bool)> answered)
{
    auto* box = makeBox(parent, QMessageBox::Warning, title, message);
    box->addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(confirm, confirmRole);
    if (confirmRole == QMessageBox::DestructiveRole)
        markDestructive(box, yes);
    // finished is emitted however the box closes: Escape, the window's close button, or any
    // button. clickedButton() equals `yes` only for a click on it, so every other way answers
    // false. The box is the context, so the connection ends with it.
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, answered = std::move(answered)] {
        answered(box->clickedButton() == yes);
    });
    box->open();
    return box;
}

QMessageBox* makeNotice(QWidget* parent, const QString& title, const QString& message, QMessageBox::Icon icon)
{
    auto* box = makeBox(parent, icon, title, message);
    // Only a label whose text is exactly `message` is made selectable and given the kit's menus.
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == message) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            styleOwnMenus(label);
        }
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    return box;
}

QMessageBox* openNotice(QWidget* parent, const QString& title, const QString& message)
{
    QMessageBox* box = makeNotice(parent, title, message);
    box->open();
    return box;
}

QMessageBox* openUnopenedAddressNotice(QWidget* parent, const QString& address)
{
    return openNotice(parent, QStringLiteral("No web browser to open it"),
                      QStringLiteral("Parlane couldn't start a web browser. The address is:\n\n") + address);
}

void openOrExplain(QWidget* parent, const std::function<bool()>& open, const QString& title, const QString& message)
{
    // Nothing is shown when `open` returns true.
    if (!open())
        openNotice(parent, title, message);
}

} // namespace parlane
