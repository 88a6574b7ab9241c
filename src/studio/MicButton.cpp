/*
 * Draws and drives the deck's round record button. The constructor wires clicks to the given
 * action, starts idle, fixes the size and attaches a filled round focus ring. setPhase and
 * setRefusal store their state and then call updateHelp, which keeps the accessible name,
 * description and tooltip in step with both. paintEvent centres a gradient disc, strokes a faint
 * ring over its edge and draws the phase's symbol in the middle.
 */
#include "studio/MicButton.h"

#include "kit/FocusRing.h"
#include "kit/Dimming.h"
#include "kit/KitAccessible.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QPainter>

namespace parlane {
namespace {

constexpr double kDisc = 44;
constexpr double kRing = 5;
// A 16-point symbol of the system font stands about 20 high; our symbols fill their box less.
constexpr double kSymbol = 20;

} // namespace

MicButton::MicButton(std::function<void()> action, QWidget* parent) : ButtonKeys<QAbstractButton>(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // An empty action is allowed: the click then does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    // Runs updateHelp, so the name and tooltip are set before the first paint.
    setPhase(CapturePhase::idle);
    setFixedSize(sizeHint());
    FocusRing::attach(this, sizeHint().width() / 2.0);
    FocusRing::setFilled(this, true);
}

void MicButton::setPhase(CapturePhase phase)
{
    phase_ = phase;
    updateHelp();
    update();
}

void MicButton::setRefusal(const QString& reason)
{
    // The same reason again changes nothing, so enabling, cursor and dimming are not redone.
    if (reason == refusal_)
        return;
    refusal_ = reason;
    setEnabled(reason.isEmpty());
    setCursor(reason.isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    Dimming::set(this, reason.isEmpty() ? 1.0 : 0.45);
    updateHelp();
}

void MicButton::updateHelp()
{
    // A refused button keeps its name, and says why it does nothing.
    const QString name = isCapturing(phase_) ? QStringLiteral("Stop recording") : QStringLiteral("Start recording");
    KitAccessible::setName(this, name);
    KitAccessible::setDescription(this, refusal_);
    // The tooltip is the refusal when there is one, else the name; it is set only when it differs.
    if (const QString help = refusal_.isEmpty() ? name : refusal_; toolTip() != help)
        setToolTip(help);
}

QString MicButton::symbolName() const
{
    return isCapturing(phase_) ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
}

QSize MicButton::sizeHint() const
{
    // Room for the ring, which is stroked across the disc's edge.
    const int side = int(kDisc + kRing);
    // int(44 + 5) gives 49, leaving 2.5 on each side for the half of the ring stroked outside the
    // disc.
    return {side, side};
}

void MicButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(QPointF(width() - kDisc, height() - kDisc) / 2, QSizeF(kDisc, kDisc));
    QLinearGradient fill(disc.topLeft(), disc.bottomRight());
    fill.setColorAt(0, StudioPalette::accentBright.on(this));
    fill.setColorAt(1, StudioPalette::accentDeep.on(this));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);

    QColor ring = StudioPalette::accent.on(this);
    ring.setAlphaF(ring.alphaF() * 0.14f);
    painter.setPen(QPen(ring, kRing));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc);

    const double dpr = devicePixelRatioF();
    const QImage symbol =
        Symbols::image(symbolName(), StudioPalette::onAccent.on(this), kSymbol, SymbolWeight::semibold, dpr);
    // Divides by the ratio so the symbol is centred at its size in points, not pixels.
    const QSizeF size = QSizeF(symbol.size()) / dpr;
    painter.drawImage(QRectF(disc.center() - QPointF(size.width(), size.height()) / 2, size), symbol);
}

} // namespace parlane
