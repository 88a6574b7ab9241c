/*
 * Opens a non-blocking save dialog and reports the chosen path to a callback, remembering the
 * chosen folder for the next dialog in the same run. The folder is kept in a function-local static
 * and is updated only when a file is actually chosen.
 */
#include "studio/screens/SaveFilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>

namespace parlane {

namespace {

// The folder of the last file chosen in this run. Main thread.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QFileDialog* openSaveFilePanel(QWidget* parent, const SaveFileRequest& request, const std::filesystem::path& homeFolder,
                               SaveFileAnswer answered)
{
    auto* dialog = new QFileDialog(parent, QString::fromStdString(request.title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QString suffix = QString::fromStdString(request.allowedSuffix);
    // For example, the suffix "csv" gives the filter "CSV (*.csv)", and setDefaultSuffix adds
    // ".csv" to a name typed without a suffix.
    dialog->setNameFilter(suffix.toUpper() + " (*." + suffix + ")");
    dialog->setDefaultSuffix(suffix);
    // When the request forbids new folders, the dialog is put in read-only mode.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    // Under the offscreen platform the dialog is forced to Qt's own widget, not a native one.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Not the program's working folder, which means nothing to the user.
    const QString folder = lastFolder();
    // Falls back to the home folder when no file has been chosen yet in this run or the remembered
    // folder no longer exists.
    dialog->setDirectory(!folder.isEmpty() && QDir(folder).exists() ? folder
                                                                    : QString::fromStdString(homeFolder.string()));
    dialog->selectFile(QString::fromStdString(request.proposedName));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)](int result) {
        std::optional<std::filesystem::path> chosen;
        const QStringList files = dialog->selectedFiles();
        // A path counts only when the dialog was accepted and its first selected file is
        // non-empty; in every other case answered gets nullopt.
        if (result == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            chosen = std::filesystem::path(files.front().toStdString());
            lastFolder() = QString::fromStdString(chosen->parent_path().string());
        }
        answered(std::move(chosen));
    });
    // open() returns at once; answered is called from finished, once per dialog, before the dialog
    // deletes itself.
    dialog->open();
    return dialog;
}

} // namespace parlane
