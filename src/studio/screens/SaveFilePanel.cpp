#include "studio/screens/SaveFilePanel.h"

#include <QFileDialog>
#include <QGuiApplication>

namespace parlane {

std::optional<std::filesystem::path> chooseSaveFile(QWidget* parent, const SaveFileRequest& request)
{
    QFileDialog dialog(parent, QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QString suffix = QString::fromStdString(request.allowedSuffix);
    dialog.setNameFilter(suffix.toUpper() + " (*." + suffix + ")");
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(QString::fromStdString(request.proposedName));
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty())
        return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

} // namespace parlane
