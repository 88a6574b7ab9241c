/*
 * Gives a PlainTextArea marked by readRunMarks an accessible text interface over a "read" text. In
 * that text each run's readBefore and readAfter words surround its own text, while the document
 * holds only the painted text. Reading is rebuilt from the area on every call and maps between
 * read offsets and document positions; every method converts through it before it touches the
 * cursor, layout or selection. Line boundaries are found in the document's layout through
 * paintedLine, and other boundaries go to platform::textItem. Editing works only on an editable
 * area without runs, where read and painted text coincide.
 */
#include "kit/RunsAccessible.h"

#include "kit/AccessibleFactory.h"
#include "kit/FocusInView.h"
#include "kit/PlainTextArea.h"
#include "platform/accessibility_bus/TextAtOffset.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace parlane {
namespace {

constexpr char kReadsMarks[] = "parlane.readRunMarks";

// Objects other than a PlainTextArea with the property set get null from this factory.
QAccessibleInterface* runsAccessibility(const QString&, QObject* object)
{
    auto* area = qobject_cast<PlainTextArea*>(object);
    if (!area || !area->property(kReadsMarks).toBool())
        return nullptr;
    return new RunsAccessible(area);
}

// The text as read and where each run lies in it and in the painted text (the document's positions).
struct Reading {
    // painted and paintedEnd give the run's half-open range of document positions.
    struct Span {
        int painted;
        int paintedEnd;
        int read;     // where its words before start
        int readText; // where its own text starts
        int readEnd;  // after its words after
        const PlainTextArea::Run* run;
    };
    QString text;
    std::vector<Span> spans;
    int painted = 0;

    explicit Reading(const PlainTextArea* area)
    {
        const auto& runs = area->runs();
        // Without runs there is one span with a null run over the whole plain text, so read
        // offsets and painted positions are equal.
        if (runs.empty()) {
            text = area->toPlainText();
            painted = int(text.size());
            spans.push_back({0, painted, 0, 0, painted, nullptr});
            return;
        }
        for (const PlainTextArea::Run& run : runs) {
            // Example: run "a" with readBefore "x " and run "bc" with readAfter " y". The read
            // text is "x abc y". Span one has painted 0..1, read 0, readText 2, readEnd 3. Span
            // two has painted 1..3, read 3, readText 3, readEnd 7.
            Span span{painted, 0, int(text.size()), 0, 0, &run};
            text += run.readBefore;
            span.readText = int(text.size());
            text += run.text;
            text += run.readAfter;
            span.readEnd = int(text.size());
            painted += int(run.text.size());
            span.paintedEnd = painted;
            spans.push_back(span);
        }
    }

    // The read offset of painted position `p`; at the start of a run, before its words (`outer`) or after them.
    int toRead(int p, bool outer) const
    {
        // The painted end maps to the read end, so the last run's words after are included before
        // it.
        if (p >= painted)
            return int(text.size());
        p = std::max(p, 0);
        // A match always exists here, because p < painted and the last span ends at painted. With
        // the example runs, toRead(1, true) is 3, toRead(0, false) is 2, and toRead(2, false) is
        // 4, the 'c'.
        const auto span = std::find_if(spans.begin(), spans.end(), [p](const Span& s) { return s.paintedEnd > p; });
        if (p == span->painted)
            return outer ? span->read : span->readText;
        return span->readText + (p - span->painted);
    }

    // The painted position of read offset `o`: the words before a run stand at its start, those after at its end.
    int toPainted(int o) const
    {
        // Example: offset 0 (the 'x' before "a") gives painted 0. Offset 6 (the 'y' after "bc") is
        // clamped by paintedEnd to 3.
        if (o >= int(text.size()))
            return painted;
        const Span& span = spanAt(o);
        if (o < span.readText)
            return span.painted;
        return std::min(span.painted + (o - span.readText), span.paintedEnd);
    }

    const Span& spanAt(int o) const
    {
        const auto after = std::upper_bound(spans.begin(), spans.end(), o,
                                            [](int offset, const Span& s) { return offset < s.read; });
        // The first span's read is 0 and spans is never empty, so falling back to the first span
        // happens only for a negative offset.
        return after == spans.begin() ? *after : *std::prev(after);
    }
};

// The painted line holding position `p`, as laid out; a paragraph's break belongs to its last line.
std::pair<int, int> paintedLine(const QTextDocument* document, int p)
{
    // Without this, blocks not yet laid out would report no lines.
    document->documentLayout()->documentSize(); // lays the whole text out
    QTextBlock block = document->findBlock(p);
    if (!block.isValid())
        block = document->lastBlock();
    // The last block's length counts a closing separator that is not in the text, so it is left
    // out there.
    const bool last = !block.next().isValid();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return {block.position(), block.position() + block.length() - (last ? 1 : 0)};
    QTextLine line = layout->lineForTextPosition(p - block.position());
    if (!line.isValid())
        line = layout->lineAt(layout->lineCount() - 1);
    const int start = block.position() + line.textStart();
    const bool closes = line.lineNumber() == layout->lineCount() - 1 && !last;
    return {start, start + line.textLength() + (closes ? 1 : 0)};
}

QString colorAttribute(const QColor& color)
{
    // Alpha is dropped: only red, green and blue are reported.
    return QStringLiteral("color:rgb(%1,%2,%3);").arg(color.red()).arg(color.green()).arg(color.blue());
}

} // namespace

void readRunMarks(PlainTextArea* area)
{
    installAccessibleFactory(runsAccessibility);
    // This property is what runsAccessibility checks before making the interface.
    area->setProperty(kReadsMarks, true);
}

RunsAccessible::RunsAccessible(PlainTextArea* area) : QAccessibleWidget(area, QAccessible::EditableText) {}

PlainTextArea* RunsAccessible::area() const
{
    return static_cast<PlainTextArea*>(widget());
}

QString RunsAccessible::text(QAccessible::Text t) const
{
    // Value is the read text, with the words round the runs, not the document's plain text.
    if (t == QAccessible::Value)
        return Reading(area()).text;
    return QAccessibleWidget::text(t);
}

void RunsAccessible::setText(QAccessible::Text t, const QString& text)
{
    // Setting Value replaces the whole text through edit, so it does nothing on a read-only area
    // or an area of runs.
    if (t == QAccessible::Value)
        edit(0, characterCount(), text);
    else
        QAccessibleWidget::setText(t, text);
}

QAccessible::State RunsAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // Read-only and editable follow the area's flag each time Qt asks.
    state.readOnly = area()->isReadOnly();
    state.editable = !state.readOnly;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void* RunsAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    // A read-only area offers only the plain text interface.
    if (type == QAccessible::EditableTextInterface && !area()->isReadOnly())
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString RunsAccessible::text(int startOffset, int endOffset) const
{
    const QString all = Reading(area()).text;
    const int start = std::clamp(startOffset, 0, int(all.size()));
    // A negative end means the text's end. An end below start yields an empty string.
    const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
    return all.mid(start, end - start);
}

int RunsAccessible::characterCount() const
{
    return int(Reading(area()).text.size());
}

int RunsAccessible::cursorPosition() const
{
    // A caret at a run's start is reported after that run's words before, on its own first
    // character.
    return Reading(area()).toRead(area()->textCursor().position(), false);
}

void RunsAccessible::setCursorPosition(int position)
{
    QTextCursor caret = area()->textCursor();
    caret.setPosition(Reading(area()).toPainted(position));
    area()->setTextCursor(caret);
}

int RunsAccessible::selectionCount() const
{
    return area()->textCursor().hasSelection() ? 1 : 0;
}

void RunsAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const QTextCursor caret = area()->textCursor();
    if (selectionIndex != 0 || !caret.hasSelection()) {
        *startOffset = 0;
        *endOffset = 0;
        return;
    }
    const Reading reading(area());
    *startOffset = reading.toRead(caret.selectionStart(), false);
    *endOffset = reading.toRead(caret.selectionEnd(), true);
}

void RunsAccessible::addSelection(int startOffset, int endOffset)
{
    // Only one selection exists, so adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void RunsAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    QTextCursor caret = area()->textCursor();
    caret.clearSelection();
    area()->setTextCursor(caret);
}

void RunsAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const Reading reading(area());
    QTextCursor caret = area()->textCursor();
    caret.setPosition(reading.toPainted(startOffset));
    // The anchor stays at the start offset. Offsets given in reverse order select backward.
    caret.setPosition(reading.toPainted(endOffset), QTextCursor::KeepAnchor);
    area()->setTextCursor(caret);
}

QRect RunsAccessible::characterRect(int offset) const
{
    const Reading reading(area());
    if (offset < 0 || offset >= int(reading.text.size()))
        return {};
    // A word read round a run stands where the run's first or last character does.
    const int p = std::min(reading.toPainted(offset), std::max(reading.painted - 1, 0));
    QTextCursor at(area()->document());
    at.setPosition(p);
    QRect place = area()->cursorRect(at);
    at.setPosition(std::min(p + 1, reading.painted));
    const QRect next = area()->cursorRect(at);
    // The width comes from the next caret when it lies on the same line further right. Otherwise,
    // at a wrap or at the end, the font's average character width is used.
    place.setWidth(next.top() == place.top() && next.left() > place.left()
                       ? next.left() - place.left()
                       : QFontMetrics(area()->font()).averageCharWidth());
    // cursorRect is in viewport coordinates, and the bus wants the rectangle on screen.
    return {area()->viewport()->mapToGlobal(place.topLeft()), place.size()};
}

int RunsAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = area()->viewport()->mapFromGlobal(point);
    // -1 stands for a point outside the visible text.
    if (!area()->viewport()->rect().contains(local))
        return -1;
    return Reading(area()).toRead(area()->cursorForPosition(local).position(), false);
}

void RunsAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const Reading reading(area());
    QTextCursor at(area()->document());
    at.setPosition(reading.toPainted(startIndex));
    const QRect start = area()->cursorRect(at);
    at.setPosition(reading.toPainted(endIndex));
    // The area never scrolls itself, so FocusInView reveals the rectangle through the scroll areas
    // round it.
    FocusInView::revealPart(area()->viewport(), start.united(area()->cursorRect(at)));
}

QString RunsAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    const Reading reading(area());
    if (offset < 0 || offset >= int(reading.text.size())) {
        // Offsets outside the text are answered by platform::plainAttributeRun with no attributes.
        platform::plainAttributeRun(offset, int(reading.text.size()), startOffset, endOffset);
        return {};
    }
    // A run is one stretch of attributes, the words read round it with it.
    const Reading::Span& span = reading.spanAt(offset);
    *startOffset = span.read;
    *endOffset = span.readEnd;
    QString out;
    if (span.run && span.run->color)
        out += colorAttribute(span.run->color->on(area()));
    if (span.run && span.run->struckOut)
        out += QStringLiteral("text-line-through-type:single;");
    return out;
}

QString RunsAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return platform::textItem(*this, platform::TextItem::before, offset, boundaryType, startOffset, endOffset);
    return line(offset, -1, startOffset, endOffset);
}

QString RunsAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                     int* endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return platform::textItem(*this, platform::TextItem::at, offset, boundaryType, startOffset, endOffset);
    return line(offset, 0, startOffset, endOffset);
}

QString RunsAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return platform::textItem(*this, platform::TextItem::after, offset, boundaryType, startOffset, endOffset);
    return line(offset, 1, startOffset, endOffset);
}

void RunsAccessible::deleteText(int startOffset, int endOffset)
{
    edit(startOffset, endOffset, {});
}

void RunsAccessible::insertText(int offset, const QString& text)
{
    edit(offset, offset, text);
}

void RunsAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    edit(startOffset, endOffset, text);
}

void RunsAccessible::edit(int startOffset, int endOffset, const QString& text)
{
    // Offsets come from any program on the bus; an area of runs reads words it does not hold, and is never editable.
    if (area()->isReadOnly() || !area()->runs().empty())
        return;
    // Both ends are clamped to the text, and an end before the start becomes the start.
    const int count = characterCount();
    const int start = std::clamp(startOffset, 0, count);
    QTextCursor change(area()->document());
    change.setPosition(start);
    change.setPosition(std::clamp(endOffset, start, count), QTextCursor::KeepAnchor);
    // Without runs, read offsets are document positions, so the range applies as given.
    change.insertText(text);
}

QString RunsAccessible::line(int offset, int step, int* startOffset, int* endOffset) const
{
    const Reading reading(area());
    const int count = int(reading.text.size());
    // -2 is taken as the caret; -1, or any offset past the end, as the end.
    if (offset == -2)
        offset = cursorPosition();
    if (offset == -1 || offset > count)
        offset = count;
    const QTextDocument* document = area()->document();
    auto [start, end] = paintedLine(document, reading.toPainted(offset));
    // There is no line before the first or after the last: the answer is empty, at 0 or at the
    // count.
    const bool none = count == 0 || (step < 0 && start == 0) || (step > 0 && end >= reading.painted);
    if (none) {
        *startOffset = *endOffset = step > 0 ? count : 0;
        return {};
    }
    if (step != 0)
        std::tie(start, end) = paintedLine(document, step < 0 ? start - 1 : end);
    *startOffset = reading.toRead(start, true);
    *endOffset = reading.toRead(end, true);
    return reading.text.mid(*startOffset, *endOffset - *startOffset);
}

} // namespace parlane
