#pragma once
// A question over a window, opened without blocking: a warning, its title and message as plain text, "Cancel"
// and the button that confirms. `answered` hears true only when that button closed it; any other way of closing
// is a no. The box deletes itself once closed.

#include <QMessageBox>
#include <QPushButton>

#include <functional>

namespace parlane {

// Makes `destructive` a Linux desktop's destructive button: drawn in the danger colour and never the Enter
// default; the box's cancel button is both the default and what Escape presses.
void markDestructive(QMessageBox* box, QPushButton* destructive);

QMessageBox* openQuestion(QWidget* parent, const QString& title, const QString& message, const QString& confirm,
                          QMessageBox::ButtonRole confirmRole, std::function<void(bool)> answered);

// A notice over a window, opened without blocking: its title and message as plain text that can be selected and
// copied, and "OK". The box deletes itself once closed.
QMessageBox* openNotice(QWidget* parent, const QString& title, const QString& message);
// The same notice, not opened yet: for whoever decides when it opens. A notice of something gone wrong takes the
// warning's icon.
QMessageBox* makeNotice(QWidget* parent, const QString& title, const QString& message,
                        QMessageBox::Icon icon = QMessageBox::Information);
// The notice of a web address that no program could open: the address stands in it to be selected and copied.
QMessageBox* openUnopenedAddressNotice(QWidget* parent, const QString& address);
// Runs `open`, which answers whether it started another program; when it did not, says so with a notice.
void openOrExplain(QWidget* parent, const std::function<bool()>& open, const QString& title, const QString& message);

} // namespace parlane
