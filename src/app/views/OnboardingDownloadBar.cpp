/*
 * Shows one download's state: a capsule bar above a row holding a warning symbol and a wrapping
 * line of text. Every visible part and the accessible description are derived from progress_
 * alone, inside render. The constructor and setProgress both end in render, and setProgress
 * returns early when the new progress equals the one shown.
 */
#include "app/views/OnboardingDownloadBar.h"

#include "catalog/DownloadDetail.h"
#include "catalog/DownloadPhase.h"
#include "kit/CapsuleProgress.h"
#include "kit/KitAccessible.h"
#include "kit/KitText.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace parlane {

CapsuleProgress* onboardingProgressBar(QWidget* parent)
{
    // The track uses line3, and the bar stretches across the width while keeping a fixed height.
    auto* bar = new CapsuleProgress(parent);
    bar->setTrack(StudioPalette::line3);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return bar;
}

OnboardingDownloadBar::OnboardingDownloadBar(const QString& engineName, const DownloadProgress& progress,
                                             QWidget* parent)
    : QWidget(parent), engineName_(engineName), progress_(progress), bar_(onboardingProgressBar(this)),
      warning_(new SymbolView(QStringLiteral("exclamationmark.triangle"), StudioPalette::danger, 12)),
      text_(new KitText(QString(), StudioFont::system11_5, StudioPalette::ink3))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(bar_);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(warning_, 0, Qt::AlignTop);
    line->addWidget(text_, 1);
    layout->addLayout(line);
    // Lets long stalled messages wrap under the symbol instead of widening the sheet.
    text_->setWrapping(true);
    setAccessibleName(engineName_ + QStringLiteral(" download"));
    render();
}

void OnboardingDownloadBar::setProgress(const DownloadProgress& progress)
{
    // An equal report changes nothing, so nothing is redrawn and the description is not set again.
    if (progress == progress_)
        return;
    progress_ = progress;
    render();
}

QString OnboardingDownloadBar::line() const
{
    if (progress_.phase == DownloadPhase::stalled)
        return QString::fromStdString(stalledDownloadMessage());
    return QString::fromStdString(downloadDetailText(progress_));
}

void OnboardingDownloadBar::render()
{
    const bool stalled = progress_.phase == DownloadPhase::stalled;
    // The bar sweeps only while preparing; its fraction is still set, so it shows at once when
    // preparing ends.
    bar_->setIndeterminate(progress_.phase == DownloadPhase::preparing);
    bar_->setFraction(downloadFraction(progress_));
    // The triangle shows only while stalled.
    warning_->setVisible(stalled);
    text_->setText(line());
    // A stalled line is larger and in the danger colour; every other phase uses the quieter detail
    // style.
    text_->setFontToken(stalled ? StudioFont::system12 : StudioFont::system11_5);
    text_->setColor(stalled ? StudioPalette::danger : StudioPalette::ink3);
    // The line stands for the bar's value.
    KitAccessible::setDescription(this, line());
}

} // namespace parlane
