#pragma once
// One running download: the 360-wide capsule filled to the fraction (or sweeping while the model is being
// prepared) and under it the caption, upper-cased, with the bytes and the time left. No speed is shown.

#include "catalog/DownloadProgress.h"

#include <QString>
#include <QWidget>

namespace parlane {

class CapsuleProgress;
class MetaText;

class DownloadBar : public QWidget {
    Q_OBJECT
public:
    explicit DownloadBar(const DownloadProgress& progress, QWidget* parent = nullptr);

    const DownloadProgress& progress() const { return progress_; }
    // Updates the bar and the caption in place.
    void setProgress(const DownloadProgress& progress);

    // The caption as shown: the detail text in upper case.
    static QString caption(const DownloadProgress& progress);

    CapsuleProgress* bar() const { return bar_; }
    MetaText* captionText() const { return caption_; }

private:
    DownloadProgress progress_;
    CapsuleProgress* bar_;
    MetaText* caption_;
};

} // namespace parlane
