#include "app/views/OnboardingDownloadBar.h"

#include "catalog/DownloadDetail.h"
#include "catalog/DownloadPhase.h"
#include "kit/KitText.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace parlane {

OnboardingProgressLine::OnboardingProgressLine(QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(1200);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        sweep_ = value.toDouble();
        update();
    });
}

void OnboardingProgressLine::setFraction(double fraction)
{
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    update();
}

void OnboardingProgressLine::setIndeterminate(bool indeterminate)
{
    if (indeterminate == indeterminate_)
        return;
    indeterminate_ = indeterminate;
    runSweep();
    update();
}

void OnboardingProgressLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    runSweep();
}

void OnboardingProgressLine::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    runSweep();
}

void OnboardingProgressLine::runSweep()
{
    const bool wanted = indeterminate_ && isVisible();
    if (!wanted)
        animation_->stop();
    else if (animation_->state() != QAbstractAnimation::Running)
        animation_->start();
}

void OnboardingProgressLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const double radius = track.height() / 2;
    painter.setBrush(StudioPalette::line3.on(this));
    painter.drawRoundedRect(track, radius, radius);
    QRectF fill = track;
    if (indeterminate_) {
        // A third of the track travels across it and wraps.
        const double width = track.width() / 3;
        fill = QRectF(track.left() - width + sweep_ * (track.width() + width), track.top(), width, track.height())
                   .intersected(track);
    } else {
        fill.setWidth(track.width() * fraction_);
    }
    if (fill.width() <= 0)
        return;
    painter.setBrush(StudioPalette::accent.on(this));
    painter.drawRoundedRect(fill, radius, radius);
}

OnboardingDownloadBar::OnboardingDownloadBar(const QString& engineName, const DownloadProgress& progress,
                                             QWidget* parent)
    : QWidget(parent), engineName_(engineName), progress_(progress), bar_(new OnboardingProgressLine(this)),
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
    text_->setWrapping(true);
    setAccessibleName(engineName_ + QStringLiteral(" download"));
    render();
}

void OnboardingDownloadBar::setProgress(const DownloadProgress& progress)
{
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
    bar_->setIndeterminate(progress_.phase == DownloadPhase::preparing);
    bar_->setFraction(downloadFraction(progress_));
    warning_->setVisible(stalled);
    text_->setText(line());
    text_->setFontToken(stalled ? StudioFont::system12 : StudioFont::system11_5);
    text_->setColor(stalled ? StudioPalette::danger : StudioPalette::ink3);
    // The line stands for the bar's value.
    setAccessibleDescription(line());
}

} // namespace parlane
