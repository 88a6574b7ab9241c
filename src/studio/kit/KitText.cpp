/*
 * Draws text in token font and colour, either as one unwrapped line or wrapped and/or capped to a
 * line count with the last line elided. lay() breaks the text into lines for a width, and
 * sizeHint, heightForWidth and paintEvent all use it, so measured and painted lines match. Setters
 * that alter the layout call changed() to refresh geometry and repaint; colour and alignment only
 * repaint.
 */
#include "studio/kit/KitText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>

namespace parlane {

KitText::KitText(const QString& text, FontToken font, ColorToken color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color)
{
    // Tracking is baked into the widget font here and on every font or tracking change; metrics
    // and painting all read font().
    setFont(StudioFont::tracked(font_.font(), tracking_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KitText::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    changed();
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
    // Height-for-width makes layouts ask heightForWidth only while the text wraps.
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

std::vector<KitText::Line> KitText::lay(double width) const
{
    std::vector<Line> lines;
    const QFontMetricsF metrics(font());
    // Neither wrapping nor a limit: the whole text is one line at its natural width, with no
    // QTextLayout.
    if (!wraps_ && lineLimit_ == 0) {
        lines.push_back({text_, metrics.horizontalAdvance(text_)});
        return lines;
    }
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(wraps_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without wrapping, a width of 1e6 leaves lines effectively unbounded.
        line.setLineWidth(wraps_ ? width : 1e6);
        const QString part = text_.mid(line.textStart(), line.textLength());
        // Reached the limit, e.g. lineLimit_ 2 with one line already pushed: this line is the
        // last.
        if (lineLimit_ > 0 && static_cast<int>(lines.size()) == lineLimit_ - 1) {
            // The last allowed line takes the rest of the text, shortened to fit.
            const QString rest = text_.mid(line.textStart()).simplified();
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            lines.push_back({shown, metrics.horizontalAdvance(shown)});
            break;
        }
        // trimmed() drops the trailing space a word wrap leaves on the line.
        lines.push_back({part.endsWith(' ') ? part.trimmed() : part, line.naturalTextWidth()});
    }
    layout.endLayout();
    // Empty text still yields one empty line, so heights always count at least one line.
    if (lines.empty())
        lines.push_back({QString(), 0});
    return lines;
}

QSize KitText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double natural = std::ceil(metrics.horizontalAdvance(text_));
    // Unwrapped: natural width plus one and a single line height, e.g. an advance of 57.3 gives 58
    // + 1 = 59.
    if (!wraps_)
        return {static_cast<int>(natural) + 1, static_cast<int>(std::ceil(lineHeight()))};
    // Wrapping text asks for at most 680 wide.
    const int width = static_cast<int>(std::min(natural + 1, 680.0));
    // Layouts that cap a row at its size hint read the height for the width the text has now.
    return {width, heightForWidth(this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : width)};
}

QSize KitText::minimumSizeHint() const
{
    // Wrapped or capped text may shrink to 24 wide and one line high, or 0 high when the hint has
    // no height.
    if (wraps_ || lineLimit_ > 0)
        return {std::min(sizeHint().width(), 24), sizeHint().height() > 0 ? static_cast<int>(std::ceil(lineHeight())) : 0};
    return sizeHint();
}

int KitText::heightForWidth(int width) const
{
    // Width is clamped to 1 so a zero width still lays out.
    const auto lines = lay(std::max(width, 1));
    // Lines times line height plus spacing between them, e.g. 3 lines at 16 with spacing 4 give 48
    // + 8 = 56.
    const double h = lines.size() * lineHeight() + (lines.size() - 1) * lineSpacing_;
    return static_cast<int>(std::ceil(h));
}

void KitText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change the wrapped height, so layouts must re-query it.
    if (wraps_ && event->oldSize().width() != width())
        updateGeometry();
}

void KitText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(color_.on(this));
    const QFontMetricsF metrics(font());
    const double w = width();
    double y = 0;
    // Single-line text is centred vertically in whatever height the layout gives it.
    const auto lines = lay(w);
    if (lines.size() == 1)
        y = std::max(0.0, (height() - lineHeight()) / 2);
    for (const Line& line : lines) {
        double x = 0;
        // Each line is positioned by its own width; any other alignment starts at 0.
        if (alignment_ & Qt::AlignHCenter)
            x = (w - line.width) / 2;
        else if (alignment_ & Qt::AlignRight)
            x = w - line.width;
        // drawText takes a baseline, so the line's top is moved down by the ascent.
        painter.drawText(QPointF(x, y + metrics.ascent()), line.text);
        y += lineHeight() + lineSpacing_;
    }
}

} // namespace parlane
