/*
 * Finds texts the window does not show whole. For each visible widget under a root it works out
 * the part the window shows, reports a text cut by an ancestor, then by widget type compares the
 * room a label, field, button, kit text or list row has with what its text needs in its font. Each
 * finding becomes a TextFit holding a kind, the text and a detail that starts with the widget's
 * path, and `describe` turns the list into one line per finding. Every measurement allows half a
 * pixel of slack.
 */
#include "widgets/TextFit.h"

#include "kit/KitText.h"
#include "kit/ListRowPainter.h"
#include "kit/ListRowSource.h"
#include "kit/ListRows.h"
#include "kit/TextLines.h"
#include "widgets/Widgets.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>
#include <optional>

namespace parlane::testing {
namespace {

constexpr double kSlack = 0.5;

// Builds "Class#name > Class" from the window down, keeping only the last part of a namespaced
// class and dropping names that start with "qt_"; e.g. a QLabel named "title" in a window of class
// Main gives "Main > QLabel#title".
QString pathOf(const QWidget* widget)
{
    QStringList parts;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        QString part = QString::fromLatin1(w->metaObject()->className()).section(QStringLiteral("::"), -1);
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
            part += QStringLiteral("#") + w->objectName();
        parts.prepend(part);
    }
    return parts.join(QStringLiteral(" > "));
}

// True when the widget is the viewport of the scroll area that is its parent.
bool isViewport(const QWidget* widget)
{
    const auto* area = widget->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget())
                                              : nullptr;
    return area && area->viewport() == widget;
}

// The part of `widget` the window shows, in the widget's coordinates: cut by every ancestor, except that a scroll
// area's viewport only hides what is scrolled away. Nothing when it is scrolled out of sight; `cutBy` names the
// ancestor that cuts it sideways (or, outside scroll areas, top or bottom).
std::optional<QRect> shownPart(const QWidget* widget, QString* cutBy)
{
    QRect visible = widget->rect();
    QRect scrolled = widget->rect();
    bool inScrollArea = false;
    // Climbs to the window, cutting two rectangles in the widget's coordinates: `scrolled` by each
    // ancestor's whole rect, `visible` by the same rect except that, once inside a scroll area,
    // only its sides cut.
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        // The parent's rect in the widget's coordinates: the parent's origin mapped into the
        // widget, with the parent's size.
        const QRect parentRect(widget->mapFrom(parent, QPoint(0, 0)), parent->size());
        scrolled = scrolled.intersected(parentRect);
        inScrollArea = inScrollArea || isViewport(parent);
        // What a scroll area hides above and below is scrolled away, not cut.
        const QRect bounds = inScrollArea
            ? QRect(QPoint(parentRect.left(), visible.top()), QSize(parentRect.width(), visible.height()))
            : parentRect;
        // Only the first ancestor that cuts, counted outward from the widget, is named.
        if (visible.intersected(bounds) != visible && cutBy && cutBy->isEmpty())
            *cutBy = pathOf(parent);
        visible = visible.intersected(bounds);
    }
    // Either rect empty means nothing shows, e.g. a child scrolled fully out of its viewport.
    if (scrolled.isEmpty() || visible.isEmpty())
        return std::nullopt;
    return visible.intersected(scrolled);
}

// Rounds the need up and keeps the room as given: need 120.3 with 118 gives "needs 121 wide, has
// 118".
QString missing(double need, double have, const char* what)
{
    return QStringLiteral("needs %1 %3, has %2").arg(std::ceil(need)).arg(have).arg(QLatin1String(what));
}

// A label's text in its font within its contents, less margin and indent.
std::optional<QString> labelCut(const QLabel* label)
{
    // Empty and rich-text labels are not measured.
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
        return std::nullopt;
    const QFontMetricsF metrics(label->font());
    int indent = label->indent();
    // A negative indent falls back to half the width of an 'x' when the label has a frame, and to
    // none otherwise.
    if (indent < 0)
        indent = label->frameWidth() > 0 ? static_cast<int>(metrics.horizontalAdvance(QLatin1Char('x')) / 2) : 0;
    const QRect room = label->contentsRect().adjusted(label->margin() + (indent > 0 ? indent : 0), label->margin(),
                                                      -label->margin(), -label->margin());
    const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
    // Unwrapped text is measured in a practically unbounded width, wrapped text in the room's
    // width, so a wrapped text that overflows shows as height.
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, label->wordWrap() ? room.width() : 1e6, 1e6),
                                               flags | int(label->alignment()), label->text());
    if (needed.width() > room.width() + kSlack)
        return missing(needed.width(), room.width(), "wide");
    if (needed.height() > room.height() + kSlack)
        return missing(needed.height(), room.height(), "high");
    return std::nullopt;
}

// The field's text, else what it shows while empty: Qt's placeholder or the prompt the kit's fields paint.
QString shownFieldText(const QLineEdit* field)
{
    if (!field->text().isEmpty())
        return field->text();
    const QString prompt = field->property("prompt").toString();
    return prompt.isEmpty() ? field->placeholderText() : prompt;
}

std::optional<QString> fieldCut(const QLineEdit* field)
{
    const QString text = shownFieldText(field);
    if (text.isEmpty())
        return std::nullopt;
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    // The frame width goes into the style option so subElementRect leaves out the same border the
    // field paints.
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field)
                                         : 0;
    const QRect room = field->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                           .marginsRemoved(field->textMargins());
    // QLineEdit keeps two pixels clear on each side.
    const double width = room.width() - 4;
    // Measures the whole shown text as one line.
    const double needed = QFontMetricsF(field->font()).horizontalAdvance(text);
    // A field of its natural width or more scrolls a longer text, as every text field does; a squeezed one
    // cuts what would fit.
    const bool squeezed = field->width() < field->sizeHint().width();
    if (needed > width + kSlack && squeezed)
        return missing(needed, width, "wide");
    // Scrolled away from its start while nobody edits it, it reads as another word.
    if (needed > width + kSlack && !field->hasFocus() && field->cursorPosition() != 0 && !field->text().isEmpty())
        return QStringLiteral("shows its end, not its start");
    return std::nullopt;
}

// With a line limit, lays the text out and reports an ellipsis the layout added; without one and
// without wrapping, compares the one-line width; in every case compares the height needed with the
// widget's.
void kitText(const KitText* text, std::vector<TextFit>& out, const QString& where)
{
    if (text->text().isEmpty())
        return;
    const QFontMetricsF metrics(text->font());
    const double width = text->width();
    if (text->lineLimit() > 0) {
        const TextLines lines = TextLines::lay(text->text(), text->font(), width, text->wraps(), text->lineLimit());
        QString shown;
        for (const TextLine& line : lines.lines)
            shown += line.text;
        // An ellipsis counts only when the text itself does not end in one; the finding is
        // reported as elided rather than cut.
        if (shown.endsWith(QChar(0x2026)) && !text->text().endsWith(QChar(0x2026)))
            out.push_back({TextFit::Kind::text, text->text(), where + QStringLiteral(": shortened to ") + shown, true});
    } else if (!text->wraps()) {
        const double needed = metrics.horizontalAdvance(text->text());
        if (needed > width + kSlack)
            out.push_back({TextFit::Kind::text, text->text(), where + QStringLiteral(": ") +
                               missing(needed, width, "wide")});
    }
    // Wrapping text needs its height for the present width; other text needs one line.
    const double high = text->wraps() ? text->heightForWidth(text->width()) : metrics.height();
    if (high > text->height() + kSlack)
        out.push_back({TextFit::Kind::text, text->text(), where + QStringLiteral(": ") +
                           missing(high, text->height(), "high")});
}

void listRows(const ListRows* rows, const QRect& shown, std::vector<TextFit>& out, const QString& where)
{
    if (!rows->source())
        return;
    for (int i = 0; i < rows->rowCount(); ++i) {
        const QRect rect = rows->rowRect(i);
        // Only rows that meet the shown part are checked, so rows scrolled away are passed over.
        if (!rect.intersects(shown))
            continue;
        const ListRowData row = rows->source()->row(i);
        const auto shortened = ListRowPainter::shortened(row, rect.width());
        const QString at = where + QStringLiteral(" row %1").arg(i);
        const int needed = ListRowPainter::height(row, rect.width());
        // A row lower than its painter needs at that width is reported with title and meta
        // together.
        if (rect.height() < needed)
            out.push_back({TextFit::Kind::rowMeta, row.title + QStringLiteral(" / ") + row.meta,
                           at + QStringLiteral(": ") + missing(needed, rect.height(), "high")});
        if (shortened.title)
            out.push_back({TextFit::Kind::rowTitle, row.title, at + QStringLiteral(": title shortened"), true});
        if (shortened.meta)
            out.push_back({TextFit::Kind::rowMeta, row.meta, at + QStringLiteral(": meta shortened"), true});
    }
}

} // namespace

std::vector<TextFit> unfitTexts(QWidget* root)
{
    std::vector<TextFit> out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // The root comes first and is checked whatever its own visibility.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root) && widget != root)
            continue;
        QString cutBy;
        const auto shown = shownPart(widget, &cutBy);
        if (!shown)
            continue;
        const QString where = pathOf(widget);
        const QString text = shownText(widget);
        // A viewport is not reported as cut, since its scroll area only scrolls what it holds.
        if (!text.isEmpty() && !cutBy.isEmpty() && !isViewport(widget))
            out.push_back({TextFit::Kind::other, text, where + QStringLiteral(": cut by ") + cutBy});

        // Each widget gets only the first check that matches its type; a widget of none of these
        // types, when it shows text, is compared with its minimum size hint.
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (const auto cut = labelCut(label))
                out.push_back({TextFit::Kind::label, label->text(), where + QStringLiteral(": ") + *cut});
        } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
            if (const auto cut = fieldCut(field))
                out.push_back({TextFit::Kind::field, shownFieldText(field), where + QStringLiteral(": ") + *cut});
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            const QSize needed = button->minimumSizeHint();
            // E.g. a button 80×24 whose hint is 96×24 gives ": 80×24 of 96×24".
            if (!button->text().isEmpty() && (button->width() < needed.width() || button->height() < needed.height()))
                out.push_back({TextFit::Kind::button, button->text(),
                               where + QStringLiteral(": %1×%2 of %3×%4")
                                           .arg(button->width())
                                           .arg(button->height())
                                           .arg(needed.width())
                                           .arg(needed.height())});
        } else if (const auto* kit = qobject_cast<const KitText*>(widget)) {
            kitText(kit, out, where);
        } else if (const auto* rows = qobject_cast<const ListRows*>(widget)) {
            listRows(rows, *shown, out, where);
        } else if (!text.isEmpty()) {
            const QSize needed = widget->minimumSizeHint();
            if (widget->width() < needed.width() || widget->height() < needed.height())
                out.push_back({TextFit::Kind::other, text,
                               where + QStringLiteral(": %1×%2 of %3×%4")
                                           .arg(widget->width())
                                           .arg(widget->height())
                                           .arg(needed.width())
                                           .arg(needed.height())});
        }
    }
    return out;
}

// One line per finding, "elided" or "cut", then the quoted text and the detail, e.g. cut "Save" at
// Main > QPushButton: 80×24 of 96×24.
QString describe(const std::vector<TextFit>& entries)
{
    QStringList lines;
    for (const TextFit& entry : entries)
        lines << QStringLiteral("%1 \"%2\" at %3").arg(entry.elided ? "elided" : "cut", entry.text, entry.detail);
    return lines.join(QLatin1Char('\n'));
}

} // namespace parlane::testing
