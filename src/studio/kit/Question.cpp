/*
 * Opens non-blocking warning questions with Cancel and a confirm button, reporting the answer
 * through a callback. A destructive confirm is restyled and kept from being the default, while
 * Cancel takes both Enter and Escape.
 */
#include "studio/kit/Question.h"

#include "studio/kit/AlertText.h"
#include "studio/kit/InputStyle.h"

#include <QPushButton>

namespace parlane {

void markDestructive(QMessageBox* box, QPushButton* destructive)
{
    // Clearing autoDefault and default keeps Enter from triggering the destructive button.
    destructive->setAutoDefault(false);
    destructive->setDefault(false);
    styleDestructiveButton(destructive);
    for (QAbstractButton* button : box->buttons()) {
        auto* cancel = qobject_cast<QPushButton*>(button);
        // The first push button with RejectRole, Cancel in openQuestion, becomes both default and
        // escape button.
        if (cancel && box->buttonRole(cancel) == QMessageBox::RejectRole) {
            box->setDefaultButton(cancel);
            box->setEscapeButton(cancel);
            return;
        }
    }
}

QMessageBox* openQuestion(QWidget* parent, const QString& title, const QString& message, const QString& confirm,
                          QMessageBox::ButtonRole confirmRole, std::function<void(bool)> answered)
{
    auto* box = new QMessageBox(parent);
    // Deleted on close, so the returned pointer is only valid until the question is answered.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    styleDialog(box);
    box->setWindowTitle(title);
    setAlertText(box, title, message);
    box->addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(confirm, confirmRole);
    if (confirmRole == QMessageBox::DestructiveRole)
        markDestructive(box, yes);
    // Only a click on the confirm button answers true; Cancel, Escape or closing the box answer
    // false.
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, answered = std::move(answered)] {
        answered(box->clickedButton() == yes);
    });
    // open() shows it window-modal and returns at once; the answer arrives through finished.
    box->open();
    return box;
}

} // namespace parlane
