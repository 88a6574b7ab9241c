/*
 * Measures and paints a list row from ListRowData alone, so the single-row widget and the many-row
 * list draw it the same way. lay() works out how wide the badge strip is and how the title wraps
 * in what is left beside it. height() adds the padding, the title block and the meta line, and
 * skips the layout when the title keeps to one line. paint() draws the fill, the title or pair,
 * the badges, the dot, the meta and the bottom hairline, in that order. shortened() reports which
 * texts end in an ellipsis that the data did not have. The fonts and spacing constants are shared
 * by all of these, so changing one changes measuring and painting together.
 */
#include "kit/ListRowPainter.h"

#include "kit/Hairline.h"
#include "kit/StudioBadge.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"
#include "kit/TextLines.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace parlane {
namespace {

// kPadH is used on the left of the title and meta and again on the right; kPadV is used above the
// title and below the meta.
constexpr int kPadH = 14;
constexpr int kPadV = 10;
constexpr int kTitleMetaSpacing = 4;
constexpr int kBadgeSpacing = 6;
constexpr double kDot = 5;
constexpr double kDotSpacing = 7;
constexpr double kPairArrow = 9;
constexpr double kPairSpacing = 6;

QFont titleFont(bool selected)
{
    return (selected ? StudioFont::semibold12_5 : StudioFont::medium12_5).font();
}

QFont metaFont()
{
    return StudioFont::tracked(StudioFont::mono10_5.font(), 0.6);
}

// Normal badges come first, then muted ones. lay, height and paint all walk this same order, so
// the widths they add up match where the badges are drawn.
std::vector<std::pair<QString, OutlinedText::Look>> badgesOf(const ListRowData& row)
{
    std::vector<std::pair<QString, OutlinedText::Look>> out;
    for (const QString& badge : row.badges)
        out.emplace_back(badge, StudioBadge::lookFor(false));
    for (const QString& badge : row.mutedBadges)
        out.emplace_back(badge, StudioBadge::lookFor(true));
    return out;
}

struct Layout {
    TextLines title;
    double badgesWidth = 0;
    int badgeHeight = 0;
    double titleBlock = 0;
};

Layout lay(const ListRowData& row, int width)
{
    Layout out;
    for (const auto& [badge, look] : badgesOf(row)) {
        const QSize size = OutlinedText::sizeFor(badge, look);
        // Each badge reserves its width plus 6, including after the last one. With badges 30 and
        // 40 wide, that is 82, leaving 296 − 28 − 82 = 186 for the title of a 296-wide row.
        out.badgesWidth += size.width() + kBadgeSpacing;
        out.badgeHeight = std::max(out.badgeHeight, size.height());
    }
    // The title width is clamped to at least 1, so a row narrower than its padding and badges
    // still lays out.
    const double available = std::max(1.0, width - 2.0 * kPadH - out.badgesWidth);
    // A pair row keeps to one line whatever titleLineLimit says, and a limit of zero or less
    // counts as 1.
    const int limit = row.pairTarget ? 1 : std::max(1, row.titleLineLimit);
    out.title = TextLines::lay(row.title, titleFont(row.isSelected), available, limit > 1, limit);
    // The title block is the taller of the title text and the tallest badge; both are later
    // centred in it.
    out.titleBlock = std::max(out.title.height(), static_cast<double>(out.badgeHeight));
    return out;
}

TextLines layMeta(const ListRowData& row, double width)
{
    // The meta wraps only when its limit is over 1, and its width is clamped to at least 1.
    return TextLines::lay(row.meta, metaFont(), std::max(1.0, width), row.metaLineLimit > 1,
                          std::max(1, row.metaLineLimit));
}

// Draws "title → target" on one line from `topLeft` (the line's top), each side elided to share `width`;
// answers the width drawn.
double paintPair(QPainter& painter, QPointF topLeft, double width, const ListRowData& row, Appearance appearance)
{
    constexpr double kArrow = kPairArrow;
    constexpr double kSpacing = kPairSpacing;
    const QFont font = titleFont(row.isSelected);
    const QFontMetricsF metrics(font);
    const QString target = *row.pairTarget;
    const double words = std::max(0.0, width - kArrow - 2 * kSpacing);
    double left = metrics.horizontalAdvance(row.title);
    double right = metrics.horizontalAdvance(target);
    // Take 100 for the words, a title 30 wide and a target 120 wide. The half is 50; the title
    // fits in it, so the target gets 70. When both sides are over 50, each gets 50.
    if (left + right > words) {
        // The shorter side keeps its width when it fits in half; the longer one takes the rest.
        const double half = words / 2;
        if (left <= half)
            right = words - left;
        else if (right <= half)
            left = words - right;
        else
            left = right = half;
    }
    // The extra half pixel keeps a side whose share equals its own measured width from being
    // elided by rounding.
    const QString leftText = metrics.elidedText(row.title, Qt::ElideRight, left + 0.5);
    const QString rightText = metrics.elidedText(target, Qt::ElideRight, right + 0.5);
    const double baseline = topLeft.y() + metrics.ascent();
    painter.setFont(font);
    painter.setPen((row.isSelected ? StudioPalette::ink1 : StudioPalette::ink2).resolve(appearance));
    double x = topLeft.x();
    painter.drawText(QPointF(x, baseline), leftText);
    x += metrics.horizontalAdvance(leftText) + kSpacing;
    // The arrow is rendered at the device's pixel ratio, or at 1 without a device, so it matches
    // the screen's pixels.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage arrow = Symbols::image("arrow.right", StudioPalette::accentText.resolve(appearance), kArrow,
                                        SymbolWeight::semibold, dpr);
    // The arrow is centred vertically in the title line's height.
    painter.drawImage(QRectF(x, topLeft.y() + (metrics.height() - kArrow) / 2, kArrow, kArrow), arrow);
    x += kArrow + kSpacing;
    painter.drawText(QPointF(x, baseline), rightText);
    x += metrics.horizontalAdvance(rightText);
    return x - topLeft.x();
}

double metaWidth(const ListRowData& row, int width)
{
    // With a dot, a 296-wide row gives the meta 296 − 14 − (14 + 5 + 7) = 256; without a dot, it
    // gives 268.
    return width - kPadH - ListRowPainter::metaX(row);
}

} // namespace

int ListRowPainter::height(const ListRowData& row, int width)
{
    double titleBlock = 0;
    // For a one-line title, the height is the larger of the font's line height and the tallest
    // badge, so no text layout is needed.
    if (row.titleLineLimit <= 1 || row.pairTarget) {
        // One line whatever the text: no need to lay it out (long lists measure every row).
        titleBlock = QFontMetricsF(titleFont(row.isSelected)).height();
        for (const auto& [badge, look] : badgesOf(row))
            titleBlock = std::max(titleBlock, static_cast<double>(OutlinedText::sizeFor(badge, look).height()));
    } else {
        titleBlock = lay(row, width).titleBlock;
    }
    // A meta line that may wrap is laid out at its width; otherwise it is one line of the meta
    // font.
    const double meta = row.metaLineLimit > 1 ? layMeta(row, metaWidth(row, width)).height()
                                              : QFontMetricsF(metaFont()).height();
    // With a title block of 17.2 and a meta line of 14.5, the row is ceil(10 + 17.2 + 4 + 14.5 +
    // 10) = ceil(55.7) = 56.
    return static_cast<int>(std::ceil(kPadV + titleBlock + kTitleMetaSpacing + meta + kPadV));
}

double ListRowPainter::metaX(const ListRowData& row)
{
    return kPadH + (row.showsDot ? kDot + kDotSpacing : 0);
}

ListRowPainter::Shortened ListRowPainter::shortened(const ListRowData& row, int width)
{
    Shortened out;
    const double available = std::max(1.0, width - 2.0 * kPadH - lay(row, width).badgesWidth);
    if (row.pairTarget) {
        const QFontMetricsF metrics(titleFont(row.isSelected));
        // This is the same test paintPair makes: the two texts together against what is left after
        // the arrow and its spacing on both sides.
        out.title = metrics.horizontalAdvance(row.title) + metrics.horizontalAdvance(*row.pairTarget) >
            available - kPairArrow - 2 * kPairSpacing;
    } else {
        QString shown;
        for (const TextLine& line : lay(row, width).title.lines)
            shown += line.text;
        // The title counts as shortened only when the drawn lines end in "…" and the title itself
        // does not.
        out.title = shown.endsWith(QChar(0x2026)) && !row.title.endsWith(QChar(0x2026));
    }
    const TextLines meta = layMeta(row, metaWidth(row, width));
    // Only the meta's last line is checked, since eliding happens where the line limit runs out.
    out.meta = meta.lines.back().text.endsWith(QChar(0x2026)) && !row.meta.endsWith(QChar(0x2026));
    return out;
}

void ListRowPainter::paint(QPainter& painter, const QRect& rect, const ListRowData& row, bool hovering,
                           Appearance appearance)
{
    // Saving and restoring keeps the font, pen, brush and antialiasing from carrying over to the
    // next row, because ListRows paints every visible row with one painter.
    painter.save();
    // The selection fill takes precedence over the hover fill.
    if (row.isSelected)
        painter.fillRect(rect, StudioPalette::accentFillSoft.resolve(appearance));
    else if (hovering)
        painter.fillRect(rect, StudioPalette::surface7.resolve(appearance));

    const Layout layout = lay(row, rect.width());
    const double top = rect.top() + kPadV;
    // Title and badges share a row, centred on each other.
    painter.setFont(titleFont(row.isSelected));
    painter.setPen((row.isSelected ? StudioPalette::ink1 : StudioPalette::ink2).resolve(appearance));
    // The title is centred vertically in the title block, so a badge taller than the text does not
    // push it to the top.
    const double titleTop = top + (layout.titleBlock - layout.title.height()) / 2;
    const double available = rect.width() - 2.0 * kPadH - layout.badgesWidth;
    double titleWidth = 0;
    if (row.pairTarget) {
        titleWidth = paintPair(painter, QPointF(rect.left() + kPadH, titleTop), available, row, appearance);
    } else {
        layout.title.draw(painter, QPointF(rect.left() + kPadH, titleTop), available);
        for (const TextLine& line : layout.title.lines)
            titleWidth = std::max(titleWidth, line.width);
    }
    // Badges start after the widest title line, rounded up, plus 6, so they follow the text rather
    // than sitting in a fixed column.
    double x = rect.left() + kPadH + std::ceil(titleWidth) + kBadgeSpacing;
    for (const auto& [badge, look] : badgesOf(row)) {
        const QSize size = OutlinedText::sizeFor(badge, look);
        // Each badge box is centred in the title block and rounded to whole pixels.
        const QRect box(static_cast<int>(x),
                        static_cast<int>(std::round(top + (layout.titleBlock - size.height()) / 2)), size.width(),
                        size.height());
        OutlinedText::paint(painter, box, badge, look, appearance);
        x += size.width() + kBadgeSpacing;
    }

    // The meta line.
    const QFont meta = metaFont();
    const QFontMetricsF metrics(meta);
    // The meta line starts 4 below the title block, so a wrapped title pushes it down.
    const double metaTop = top + layout.titleBlock + kTitleMetaSpacing;
    if (row.showsDot) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(StudioPalette::accent.resolve(appearance));
        // The dot sits at the left padding, centred on the meta line's height; metaX moves the
        // text past it.
        painter.drawEllipse(QRectF(rect.left() + kPadH, metaTop + (metrics.height() - kDot) / 2, kDot, kDot));
    }
    painter.setFont(meta);
    painter.setPen(StudioPalette::ink6.resolve(appearance));
    // A meta that may wrap is drawn line by line; otherwise it is cut to one line with a trailing
    // ellipsis.
    if (row.metaLineLimit > 1)
        layMeta(row, metaWidth(row, rect.width()))
            .draw(painter, QPointF(rect.left() + metaX(row), metaTop), metaWidth(row, rect.width()));
    else
        painter.drawText(QPointF(rect.left() + metaX(row), metaTop + metrics.ascent()),
                         metrics.elidedText(row.meta, Qt::ElideRight, metaWidth(row, rect.width())));

    // rect.bottom() is the rect's last pixel row, so the hairline lies inside the row and the next
    // row does not cover it.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), StudioPalette::surface10.resolve(appearance));
    painter.restore();
}

} // namespace parlane
