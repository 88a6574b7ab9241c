/*
 * Draws the progress capsule and reports it to assistive technology. setFraction and
 * setIndeterminate change state, repaint and send accessibility events. runSweep is called on each
 * indeterminate change and on show and hide; it starts or stops a looping animation that moves
 * sweep_ from 0 to 1. paintEvent then draws either the fill for fraction_ or a segment placed by
 * sweep_. ProgressAccessible, installed through the factory in the constructor, reads the bar's
 * current state each time a reader asks.
 */
#include "kit/CapsuleProgress.h"

#include "kit/AccessibleFactory.h"
#include "kit/KitAnimation.h"
#include "kit/StudioPalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace parlane {
namespace {

constexpr int kSweepMilliseconds = 1400;
// The sweeping segment's share of the track.
constexpr double kSegment = 0.3;

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color)
{
    // A width of zero or less draws nothing, so an empty fill leaves only the track.
    if (rect.width() <= 0)
        return;
    QPainterPath path;
    // The radius is half the shorter side, so a fill narrower than the 4-pixel height still rounds
    // fully.
    const double radius = std::min(rect.height(), rect.width()) / 2;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(CapsuleProgress* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        // While indeterminate, the value text falls back to the widget's default, so no percentage
        // is spoken.
        if (t == QAccessible::Value && !bar()->indeterminate())
            return QString::number(bar()->percent()) + u'%';
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.busy = bar()->indeterminate();
        return state;
    }

    QVariant currentValue() const override { return bar()->indeterminate() ? 0 : bar()->percent(); }
    // Ignored: a reader cannot change the bar.
    void setCurrentValue(const QVariant&) override {}
    // Unknown, as Qt's busy bar says it: no range.
    QVariant maximumValue() const override { return bar()->indeterminate() ? 0 : 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    CapsuleProgress* bar() const { return static_cast<CapsuleProgress*>(object()); }
};

QAccessibleInterface* progressAccessibility(const QString&, QObject* object)
{
    // Null for any other object, leaving it to other factories.
    if (auto* bar = qobject_cast<CapsuleProgress*>(object))
        return new ProgressAccessible(bar);
    return nullptr;
}

// Another window of ours in front of the bar's (the onboarding sheet over the studio's Models screen): a reader says
// a bar's steps as bare percentages wherever the user is in the application, there between the sheet's rows.
bool behindAnotherWindow(const QWidget* bar)
{
    const QWidget* active = QApplication::activeWindow();
    // With no active window at all, the bar does not count as behind, and values are still told.
    return active && active != bar->window();
}

// Tells a reader the bar reads `value` now.
void tellValue(CapsuleProgress* bar, int value)
{
    QAccessibleValueChangeEvent changed(bar, value);
    QAccessible::updateAccessibility(&changed);
}

} // namespace

CapsuleProgress::CapsuleProgress(QWidget* parent) : QWidget(parent)
{
    installAccessibleFactory(progressAccessibility);
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleProgress::setFraction(double fraction)
{
    // NaN or infinity becomes 0; e.g. 1.2 becomes 1.0 and −0.3 becomes 0.0.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (fraction == fraction_)
        return;
    // The old percent is kept to tell whether a multiple of kToldEvery was crossed.
    const int was = percent();
    fraction_ = fraction;
    update();
    // Told only on crossing a fifth: 41→44 gives 8 and 8 after division, not told; 44→46 gives 8
    // and 9, told. Nothing is told while busy or while another window is active.
    if (percent() / kToldEvery != was / kToldEvery && !indeterminate_ && !behindAnotherWindow(this))
        tellValue(this, percent());
}

int CapsuleProgress::percent() const
{
    // Floors, so 0.999 reads 99 and only a full bar reads 100.
    return static_cast<int>(std::floor(fraction_ * 100));
}

void CapsuleProgress::setIndeterminate(bool indeterminate)
{
    if (indeterminate == indeterminate_)
        return;
    indeterminate_ = indeterminate;
    runSweep();
    update();
    // The event names busy as the changed state; the reader then asks state() for its new value.
    QAccessible::State busy;
    busy.busy = true;
    QAccessibleStateChangeEvent changed(this, busy);
    QAccessible::updateAccessibility(&changed);
    // 0 while busy, matching currentValue; otherwise the percent now shown.
    tellValue(this, indeterminate_ ? 0 : percent());
}

void CapsuleProgress::setTrack(ColorToken track)
{
    track_ = track;
    update();
}

void CapsuleProgress::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    runSweep();
}

void CapsuleProgress::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    runSweep();
}

void CapsuleProgress::runSweep()
{
    // Sweeps only while it shows; with the kit's animations made instant (tests) the segment stands still.
    const int duration = static_cast<int>(std::lround(kSweepMilliseconds * KitAnimation::durationScale()));
    // A duration scale of 0 rounds the duration to 0, which stops the sweep like hiding does.
    const bool wanted = indeterminate_ && isVisible() && duration > 0;
    if (!wanted) {
        if (animation_)
            animation_->stop();
        // Standing still, the segment sits in the middle of the track.
        sweep_ = 0.5;
        return;
    }
    if (!animation_) {
        // Parented to the bar, so it is deleted with it; a loop count of −1 repeats until stopped.
        animation_ = new QVariantAnimation(this);
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        animation_->setLoopCount(-1);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            sweep_ = value.toDouble();
            update();
        });
    }
    // Set on each run so the current duration scale applies.
    animation_->setDuration(duration);
    // A running animation is left alone, so repeated calls keep the segment where it is.
    if (animation_->state() != QAbstractAnimation::Running)
        animation_->start();
}

void CapsuleProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), height());
    fillCapsule(painter, track, track_.on(this));
    const QColor accent = StudioPalette::accent.on(this);
    if (indeterminate_) {
        // The segment enters at the leading edge and leaves at the trailing one.
        const double segment = track.width() * kSegment;
        // E.g. a track 360 wide: segment 108; sweep 0 puts left at −108 (just off the left end),
        // 0.5 at 126, and 1 at 360 (just off the right end).
        const double left = -segment + sweep_ * (track.width() + segment);
        // The clip keeps a segment that hangs partly off the track from drawing outside it.
        painter.setClipRect(track);
        fillCapsule(painter, QRectF(left, 0, segment, track.height()), accent);
        return;
    }
    // fraction_ 0 gives width 0, which fillCapsule skips.
    fillCapsule(painter, QRectF(0, 0, track.width() * fraction_, track.height()), accent);
}

} // namespace parlane
