/*
 * Builds the download row: a fixed-width capsule above an upper-cased caption, both refreshed from
 * setProgress, which skips any progress equal to the last one shown.
 */
#include "studio/screens/DownloadBar.h"

#include "catalog/DownloadDetail.h"
#include "kit/CapsuleProgress.h"
#include "kit/MetaText.h"

#include <QVBoxLayout>

namespace parlane {

DownloadBar::DownloadBar(const DownloadProgress& progress, QWidget* parent)
    : QWidget(parent), bar_(new CapsuleProgress),
      caption_(new MetaText({}, StudioFont::mono10_5, StudioPalette::ink6, 0.6))
{
    bar_->setFixedWidth(360);
    bar_->setAccessibleName(QStringLiteral("Download"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(bar_, 0, Qt::AlignLeft);
    layout->addWidget(caption_, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    progress_.modelID = "\n"; // differs from any real progress, so the first set fills everything
    setProgress(progress);
}

void DownloadBar::setProgress(const DownloadProgress& progress)
{
    // Equal progress returns early, so repeated identical updates cost no redraw; the
    // constructor's sentinel makes its first call get past this check.
    if (progress == progress_)
        return;
    progress_ = progress;
    // Preparing switches the capsule to indeterminate; the fraction is still set, so it is current
    // once the phase moves on.
    bar_->setIndeterminate(progress.phase == DownloadPhase::preparing);
    bar_->setFraction(downloadFraction(progress));
    caption_->setText(caption(progress));
}

QString DownloadBar::caption(const DownloadProgress& progress)
{
    return QString::fromStdString(downloadDetailText(progress)).toUpper();
}

} // namespace parlane
