#pragma once
// "Save changes to …?" over a screen, opened without blocking: Discard (destructive), Cancel (Escape) and Save,
// the default when the edit can be saved and greyed when it cannot. Any other way of closing it is Cancel. The box
// deletes itself once closed.

#include "studio/screens/UnsavedEdit.h"

#include <QMessageBox>

#include <functional>

namespace parlane {

QMessageBox* openSaveChangesQuestion(QWidget* parent, const QString& title, bool canSave,
                                     std::function<void(UnsavedEditAnswer)> answered);

} // namespace parlane
