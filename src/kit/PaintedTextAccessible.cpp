#include "kit/PaintedTextAccessible.h"

#include "kit/FocusInView.h"
#include "kit/TextAtOffset.h"

#include <QAccessible>
#include <QWidget>

#include <algorithm>

namespace parlane {

PaintedTextAccessible::PaintedTextAccessible(QWidget* widget, Reader read)
    : QAccessibleWidget(widget, QAccessible::StaticText), read_(read)
{
}

QString PaintedTextAccessible::shown() const
{
    QString text = read_(widget());
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QString PaintedTextAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return shown();
    return QAccessibleWidget::text(t);
}

void* PaintedTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString PaintedTextAccessible::text(int startOffset, int endOffset) const
{
    const QString all = shown();
    const int start = std::clamp(startOffset, 0, int(all.size()));
    const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
    return all.mid(start, end - start);
}

int PaintedTextAccessible::characterCount() const
{
    return int(shown().size());
}

QRect PaintedTextAccessible::characterRect(int offset) const
{
    // Where a character lies within the lines is the painter's affair; the text's own place stands for each.
    if (offset < 0 || offset >= characterCount())
        return {};
    return rect();
}

int PaintedTextAccessible::offsetAtPoint(const QPoint& point) const
{
    return rect().contains(point) && characterCount() > 0 ? 0 : -1;
}

void PaintedTextAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

void PaintedTextAccessible::scrollToSubstring(int, int)
{
    // Each character stands at the text's own place (characterRect): the whole text comes into view.
    FocusInView::revealPart(widget(), widget()->rect());
}

QString PaintedTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    plainAttributeRun(offset, characterCount(), startOffset, endOffset);
    return {};
}

QString PaintedTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const
{
    return parlane::textAtOffset(*this, offset, boundaryType, startOffset, endOffset);
}

void PaintedTextAccessible::textChanged(QWidget* widget)
{
    if (!QAccessible::isActive() || !widget->accessibleName().isEmpty())
        return;
    QAccessibleEvent named(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

} // namespace parlane
