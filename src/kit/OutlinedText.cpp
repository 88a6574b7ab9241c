/*
 * Draws a short text centred in an outlined rounded box, either as a widget or, through the static
 * sizeFor and paint, into any painter. Its size is the text's advance and font height, rounded up,
 * plus padding on each side, and the fixed size policy holds the widget at that size. Assistive
 * technology reads it through PaintedTextAccessible, which is told of each real change of text.
 */
#include "kit/OutlinedText.h"

#include "kit/AccessibleFactory.h"
#include "kit/KitPainting.h"
#include "kit/PaintedTextAccessible.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace parlane {
namespace {

QAccessibleInterface* outlinedTextAccessibility(const QString&, QObject* object)
{
    // Only OutlinedText objects get this interface; null for any other object leaves it to other
    // factories.
    if (auto* text = qobject_cast<OutlinedText*>(object))
        return new PaintedTextAccessible(text,
                                         [](const QWidget* w) { return static_cast<const OutlinedText*>(w)->text(); });
    return nullptr;
}

} // namespace

OutlinedText::OutlinedText(const QString& text, Look look, QWidget* parent)
    : QWidget(parent), text_(text), look_(std::move(look))
{
    installAccessibleFactory(outlinedTextAccessibility);
    setFont(look_.font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OutlinedText::setText(const QString& text)
{
    // An equal text returns early, so nothing is laid out, repainted or told again.
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
    PaintedTextAccessible::textChanged(this);
}

void OutlinedText::setLook(Look look)
{
    look_ = std::move(look);
    setFont(look_.font);
    updateGeometry();
    update();
}

QSize OutlinedText::sizeFor(const QString& text, const Look& look)
{
    const QFontMetricsF metrics(look.font);
    // Each dimension is rounded up before its padding is added twice: an advance of 30.2 and a
    // height of 15.4, with paddings 6 and 2, give 43 by 20.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 2 * look.paddingH,
            static_cast<int>(std::ceil(metrics.height())) + 2 * look.paddingV};
}

void OutlinedText::paint(QPainter& painter, const QRect& rect, const QString& text, const Look& look,
                         Appearance appearance)
{
    paintOutlined(painter, rect, look.radius, look.fill.resolve(appearance), look.outline.resolve(appearance));
    // Save and restore leave the caller's painter with the font and pen it had, since paint may
    // draw into a painter it does not own.
    painter.save();
    painter.setFont(look.font);
    painter.setPen(look.ink.resolve(appearance));
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

QSize OutlinedText::sizeHint() const
{
    return sizeFor(text_, look_);
}

void OutlinedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), text_, look_, StudioAppearance::of(this));
}

} // namespace parlane
