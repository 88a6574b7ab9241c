/*
 * Draws the capture deck's level meter as kBarCount rounded bars and animates between successive
 * bar sets. setBars snapshots what is on screen into from_, stores the new target in to_ and
 * restarts the blend property at 0. The animation then drives setBlend up to 1, and each paint
 * mixes from_ toward to_ by blend_. Starting from the shown mix rather than the old target keeps
 * bars from jumping when updates arrive mid-animation. The widget is also hidden from assistive
 * technology through its own accessibility factory.
 */
#include "studio/DeckWaveform.h"

#include "kit/AccessibleFactory.h"
#include "kit/KitAnimation.h"
#include "kit/StudioPalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace parlane {
namespace {

// Bars and gaps are 3 pixels each over a 28-pixel height, so 30 bars take 30 × 3 + 29 × 3 = 177
// pixels of width.
constexpr int kBarWidth = 3;
constexpr int kSpacing = 3;
constexpr int kHeight = 28;

// The meter tells nothing that the headline does not: assistive technology skips it.
class HiddenMeter : public QAccessibleWidget {
public:
    explicit HiddenMeter(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Marked invisible in addition to having no role, so the meter is not announced.
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface* meterAccessibility(const QString&, QObject* object)
{
    if (auto* meter = qobject_cast<DeckWaveform*>(object))
        return new HiddenMeter(meter);
    // Returns null for any other object, so this factory provides nothing for it.
    return nullptr;
}

CaptureDeckModel::Bar mix(const CaptureDeckModel::Bar& a, const CaptureDeckModel::Bar& b, double t)
{
    // The live flag switches to the target's at once, while height and opacity interpolate
    // linearly; at t = 0.5, heights 3 and 28 give 15.5.
    return {b.live, a.height + (b.height - a.height) * t, a.opacity + (b.opacity - a.opacity) * t};
}

} // namespace

DeckWaveform::DeckWaveform(QWidget* parent)
    : QWidget(parent), from_(CaptureDeckModel::kBarCount), to_(CaptureDeckModel::kBarCount)
{
    installAccessibleFactory(meterAccessibility);
    // Fixed at the size hint, so layouts never stretch the meter.
    setFixedSize(sizeHint());
}

QSize DeckWaveform::sizeHint() const
{
    const int n = CaptureDeckModel::kBarCount;
    return {n * kBarWidth + (n - 1) * kSpacing, kHeight};
}

std::vector<CaptureDeckModel::Bar> DeckWaveform::shownBars() const
{
    std::vector<CaptureDeckModel::Bar> out;
    for (std::size_t i = 0; i < to_.size(); ++i)
        out.push_back(mix(from_[i], to_[i], blend_));
    return out;
}

void DeckWaveform::setBars(const std::vector<CaptureDeckModel::Bar>& bars, bool liveChanged)
{
    // A bar set of the wrong length is ignored, which keeps from_ and to_ the same size for
    // shownBars.
    if (bars.size() != to_.size())
        return;
    from_ = shownBars();
    to_ = bars;
    blend_ = 0;
    // A change into or out of recording fades over 200 ms; ordinary level updates fade over 80 ms.
    KitAnimation::animate(this, "blend", 1.0, liveChanged ? 200 : 80, QEasingCurve::OutCubic);
    update();
}

void DeckWaveform::setBlend(qreal blend)
{
    blend_ = blend;
    update();
}

void DeckWaveform::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto bars = shownBars();
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& bar = bars[i];
        // Idle bars ignore opacity and use line4 as it is; live bars scale the accent's alpha by
        // their opacity.
        QColor color = bar.live ? StudioPalette::accent.on(this) : StudioPalette::line4.on(this);
        if (bar.live)
            color.setAlphaF(float(color.alphaF() * bar.opacity));
        const double x = double(i) * (kBarWidth + kSpacing);
        // Each capsule is centred vertically: a 3-high idle bar spans 12.5 to 15.5.
        const QRectF capsule(x, (kHeight - bar.height) / 2, kBarWidth, bar.height);
        QPainterPath path;
        // A corner radius of half the bar width rounds the ends fully.
        path.addRoundedRect(capsule, kBarWidth / 2.0, kBarWidth / 2.0);
        painter.fillPath(path, color);
    }
}

} // namespace parlane
