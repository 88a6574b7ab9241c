/*
 * Opens a warning message box and reports the user's choice through a callback rather than a
 * return value.
 */
#include "studio/screens/SaveChangesQuestion.h"

#include "kit/AlertText.h"
#include "kit/InputStyle.h"
#include "kit/Question.h"

#include <QPushButton>

namespace parlane {

QMessageBox* openSaveChangesQuestion(QWidget* parent, const QString& title, bool canSave,
                                     std::function<void(UnsavedEditAnswer)> answered)
{
    auto* box = new QMessageBox(parent);
    // The box deletes itself once it closes, so callers must not keep the returned pointer past
    // the answer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    styleDialog(box);
    box->setWindowTitle(title);
    setAlertText(box, title, "Your changes will be lost if you don't save them.");
    QPushButton* discard = box->addButton("Discard", QMessageBox::DestructiveRole);
    box->addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* save = box->addButton("Save", QMessageBox::AcceptRole);
    markDestructive(box, discard);
    // A blank name cannot be saved: Cancel goes back to it.
    save->setEnabled(canSave);
    if (canSave)
        box->setDefaultButton(save);
    // On finish, the clicked button is mapped to an answer: Save or Discard as clicked, and
    // anything else, including no button at all, as cancel.
    QObject::connect(box, &QMessageBox::finished, box, [box, save, discard, answered = std::move(answered)] {
        const QAbstractButton* clicked = box->clickedButton();
        answered(clicked == save      ? UnsavedEditAnswer::save
                     : clicked == discard ? UnsavedEditAnswer::discard
                                          : UnsavedEditAnswer::cancel);
    });
    // open() shows the box window-modal and returns at once; the answer arrives later through
    // finished.
    box->open();
    return box;
}

} // namespace parlane
