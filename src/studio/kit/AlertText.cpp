#include "studio/kit/AlertText.h"

#include <QLabel>
#include <QMessageBox>

namespace parlane {

void setAlertText(QMessageBox* box, const QString& title, const QString& message)
{
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace parlane
