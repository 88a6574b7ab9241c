#pragma once
// An alert's title and message as plain text: QMessageBox's text format reaches only its main label, so the
// message label (made when the message is set) is switched to plain text here too. The box is made wide enough
// for a readable message and for the window title the window manager draws above it (set the window title
// first).

#include <QString>

class QMessageBox;

namespace parlane {

void setAlertText(QMessageBox* box, const QString& title, const QString& message);

} // namespace parlane
