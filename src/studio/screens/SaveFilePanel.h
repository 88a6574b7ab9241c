#pragma once
// The save panel of exports: a window-modal QFileDialog (Qt's own dialog under the offscreen platform) opened
// without a loop of its own, so that its window may close under it. It opens in the folder last chosen, else the
// user's home folder, and deletes itself once closed.

#include "studio/screens/HistoryScreenModel.h"

#include <filesystem>

class QFileDialog;
class QWidget;

namespace parlane {

// Opens the panel over `parent` and calls `answered` once with the chosen file, or none when it closes otherwise.
QFileDialog* openSaveFilePanel(QWidget* parent, const SaveFileRequest& request, const std::filesystem::path& homeFolder,
                               SaveFileAnswer answered);

} // namespace parlane
