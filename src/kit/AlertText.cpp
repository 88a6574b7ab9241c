#include "kit/AlertText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>

namespace parlane {
namespace {

// QMessageBox sizes itself to its labels: a short title would wrap the message into a narrow column, and a
// window manager elides a window title wider than the box's title bar.
constexpr int kMessageWidth = 320;
// What a title bar keeps beside its title (window menu, minimise, maximise, close and margins), and what the box
// keeps beside its message (icon column and margins).
constexpr int kTitleBarRoom = 120;
constexpr int kBesideMessage = 90;

} // namespace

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
    QFont titleBarFont = QApplication::font();
    titleBarFont.setBold(true);
    const int forTitleBar =
        QFontMetrics(titleBarFont).horizontalAdvance(box->windowTitle()) + kTitleBarRoom - kBesideMessage;
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setMinimumWidth(std::max(kMessageWidth, forTitleBar));
}

} // namespace parlane
