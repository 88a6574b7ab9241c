#include "studio/kit/Question.h"

#include "studio/kit/AlertText.h"
#include "studio/kit/InputStyle.h"

#include <QPushButton>

namespace parlane {

QMessageBox* openQuestion(QWidget* parent, const QString& title, const QString& message, const QString& confirm,
                          QMessageBox::ButtonRole confirmRole, std::function<void(bool)> answered)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    styleDialog(box);
    box->setWindowTitle(title);
    setAlertText(box, title, message);
    box->addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(confirm, confirmRole);
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, answered = std::move(answered)] {
        answered(box->clickedButton() == yes);
    });
    box->open();
    return box;
}

} // namespace parlane
