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
    // The title reads first, in bold, as a desktop's alerts set it above their message.
    if (auto* titleLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // Only the weight is set: family and size still come from the box.
        QFont font;
        font.setBold(true);
        titleLabel->setFont(font);
    }
}

} // namespace parlane
