/*
 * Lays text out with QTextLayout, or measures it as one line when there is neither wrapping nor a
 * limit, into strings with their widths, which draw paints one below another; lineHeight comes
 * from the font given to lay, so the painter should carry that font.
 */
#include "kit/TextLines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>

namespace parlane {

TextLines TextLines::lay(const QString& text, const QFont& font, double width, bool wraps, int lineLimit,
                         double lineSpacing)
{
    TextLines out;
    const QFontMetricsF metrics(font);
    out.lineHeight = metrics.height();
    out.lineSpacing = lineSpacing;
    if (!wraps && lineLimit == 0) {
        out.lines.push_back({text, metrics.horizontalAdvance(text)});
        return out;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without wrapping the width is made too large to cut a line.
        line.setLineWidth(wraps ? width : 1e6);
        // With limit 2 the first line is laid as usual and the second takes the rest; with limit 1
        // the first line does. simplified() turns the rest's breaks and space runs into single
        // spaces before eliding.
        if (lineLimit > 0 && static_cast<int>(out.lines.size()) == lineLimit - 1) {
            // The last allowed line takes the rest of the text, shortened to fit.
            const QString shown = metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            out.lines.push_back({shown, metrics.horizontalAdvance(shown)});
            break;
        }
        const QString part = text.mid(line.textStart(), line.textLength());
        out.lines.push_back({part.endsWith(' ') ? part.trimmed() : part, line.naturalTextWidth()});
    }
    layout.endLayout();
    // Keeps at least one line, so an empty text still takes one line's height.
    if (out.lines.empty())
        out.lines.push_back({QString(), 0});
    return out;
}

double TextLines::widestWord(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

void TextLines::draw(QPainter& painter, QPointF topLeft, double width, Qt::Alignment alignment) const
{
    const QFontMetricsF metrics(painter.font());
    double y = topLeft.y();
    for (const TextLine& line : lines) {
        double x = topLeft.x();
        if (alignment & Qt::AlignHCenter)
            x += (width - line.width) / 2;
        else if (alignment & Qt::AlignRight)
            x += width - line.width;
        painter.drawText(QPointF(x, y + metrics.ascent()), line.text);
        y += lineHeight + lineSpacing;
    }
}

} // namespace parlane
