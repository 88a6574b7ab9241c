#pragma once
// The save panel of exports: a modal QFileDialog (Qt's own dialog under the offscreen platform) that
// answers the chosen file or none.

#include "studio/screens/HistoryScreenModel.h"

class QWidget;

namespace parlane {

std::optional<std::filesystem::path> chooseSaveFile(QWidget* parent, const SaveFileRequest& request);

} // namespace parlane
