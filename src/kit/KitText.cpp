/*
 * Paints a string in a token font and colour, laid out by TextLines for whatever width is asked.
 * Each setter stores its value and, where the size can change, goes through changed(), which asks
 * the layout for new geometry and repaints; colour and alignment only repaint. sizeHint,
 * heightForWidth and paintEvent all lay the text out again through lay(), so the height a layout
 * reserves and the lines painted come from the same rule.
 */
#include "kit/KitText.h"

#include "kit/AccessibleFactory.h"
#include "kit/PaintedTextAccessible.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace parlane {
namespace {

// Each KitText gets an interface that reads its words through the callback, so assistive
// technology is given text_ as it stands, not markup.
QAccessibleInterface* kitTextAccessibility(const QString&, QObject* object)
{
    if (auto* text = qobject_cast<KitText*>(object))
        return new PaintedTextAccessible(text, [](const QWidget* w) { return static_cast<const KitText*>(w)->text(); });
    return nullptr;
}

} // namespace

KitText::KitText(const QString& text, FontToken font, ColorToken color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color)
{
    installAccessibleFactory(kitTextAccessibility);
    // The tracking is built into the widget's font, so lineHeight, sizeHint and painting all
    // measure the letter-spaced text.
    setFont(StudioFont::tracked(font_.font(), tracking_));
    // Fixed height by default; setWrapping adds height-for-width on top of this policy.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KitText::setText(const QString& text)
{
    // Setting the same text returns here, so no relayout, accessibility notice or textChanged
    // signal follows.
    if (text == text_)
        return;
    text_ = text;
    changed();
    PaintedTextAccessible::textChanged(this);
    emit textChanged(text_);
}

void KitText::setFontToken(FontToken font)
{
    if (font == font_)
        return;
    font_ = font;
    setFont(StudioFont::tracked(font_.font(), tracking_));
    changed();
}

void KitText::setColor(ColorToken color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

// No equality check: the same tracking set again still rebuilds the font and relayouts.
void KitText::setTracking(double tracking)
{
    tracking_ = tracking;
    setFont(StudioFont::tracked(font_.font(), tracking_));
    changed();
}

void KitText::setWrapping(bool wraps)
{
    wraps_ = wraps;
    QSizePolicy policy = sizePolicy();
    // With height-for-width on, layouts call heightForWidth, which is how a wrapped text grows
    // taller as it gets narrower.
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    changed();
}

void KitText::setLineLimit(int lines)
{
    lineLimit_ = lines;
    changed();
}

void KitText::setLineSpacing(double spacing)
{
    lineSpacing_ = spacing;
    changed();
}

void KitText::setTextAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void KitText::changed()
{
    updateGeometry();
    update();
}

double KitText::lineHeight() const
{
    return QFontMetricsF(font()).height();
}

TextLines KitText::lay(double width) const
{
    return TextLines::lay(text_, font(), width, wraps_, lineLimit_, lineSpacing_);
}

QSize KitText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The whole text on one line, rounded up to a whole pixel.
    const double natural = std::ceil(metrics.horizontalAdvance(text_));
    if (!wraps_)
        return {static_cast<int>(natural) + 1, static_cast<int>(std::ceil(lineHeight()))};
    // Wrapped text asks for its natural width, capped at 680 px and at maximumWidth: a 1000 px
    // string asks for 680, a 200 px one for 201.
    const int width = std::min(static_cast<int>(std::min(natural + 1, 680.0)), maximumWidth());
    // Layouts that cap a row at its size hint read the height for the width the text has now.
    return {width, heightForWidth(this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : width)};
}

QSize KitText::minimumSizeHint() const
{
    // A wrapping or line-limited text may shrink to 24 px wide (or its hint, if narrower) and one
    // line tall; a zero hint height stays 0.
    if (wraps_ || lineLimit_ > 0)
        return {std::min(sizeHint().width(), 24),
                sizeHint().height() > 0 ? static_cast<int>(std::ceil(lineHeight())) : 0};
    return sizeHint();
}

int KitText::heightForWidth(int width) const
{
    // Layouts may ask for a width the text never takes.
    return static_cast<int>(std::ceil(lay(std::clamp(width, 1, maximumWidth())).height()));
}

void KitText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a width change matters to wrapped text: sizeHint reads the current width once resized,
    // so its height hint must be recomputed.
    if (wraps_ && event->oldSize().width() != width())
        updateGeometry();
}

void KitText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(color_.on(this));
    // Laid out at the real width, the same width heightForWidth answered for when the layout
    // settled.
    const TextLines lines = lay(width());
    // Single-line text is centred vertically in whatever height the layout gives it.
    const double top = lines.lines.size() == 1 ? std::max(0.0, (height() - lineHeight()) / 2) : 0.0;
    lines.draw(painter, QPointF(0, top), width(), alignment_);
}

} // namespace parlane
