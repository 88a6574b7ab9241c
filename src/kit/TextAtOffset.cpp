/*
 * Answers word and sentence questions itself, from the text's whole string and a
 * QTextBoundaryFinder, and hands every other boundary to Qt's own answers. textItem resolves the
 * offset, ItemStarts finds where items start, and item chooses the span at, before or after the
 * offset; plainAttributeRun stands apart from them.
 */
#include "kit/TextAtOffset.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace parlane {
namespace {

struct Span {
    int start;
    int end;
};

// The items of a text that start where a word or a sentence starts; the text's start stands for one.
class ItemStarts {
public:
    ItemStarts(QTextBoundaryFinder::BoundaryType type, const QString& text)
        : finder_(type, text), length_(int(text.size()))
    {
    }

    // The item holding `offset` (the last one at the end of the text).
    Span around(int offset) { return {atOrBefore(offset), after(offset)}; }

    int length() const { return length_; }

private:
    // Reads the finder where it currently stands, so callers set it to `position` first; the end
    // of the text never opens an item.
    bool opens(int position) const
    {
        return position < length_ && finder_.isAtBoundary() &&
            (finder_.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
    }

    // Walks back from `offset` itself, so an offset on an item's start gives that start; finding
    // none gives 0, which is how the spaces before the first word become an item of their own.
    int atOrBefore(int offset)
    {
        finder_.setPosition(offset);
        for (int p = offset; p > 0; p = finder_.toPreviousBoundary())
            if (opens(p))
                return p;
        return 0;
    }

    // Looks only past `offset`, so a span never ends where it starts; with no later start the item
    // runs to the end.
    int after(int offset)
    {
        finder_.setPosition(offset);
        for (int p = finder_.toNextBoundary(); p != -1 && p < length_; p = finder_.toNextBoundary())
            if (opens(p))
                return p;
        return length_;
    }

    QTextBoundaryFinder finder_;
    int length_;
};

// With word starts at 0, 5 and 9 in "Call the plumber." (17 characters), offset 6 gives {5, 9};
// before it comes around(4), {0, 5}; after it comes around(9), {9, 17}, and nothing follows that,
// as its end is the length.
std::optional<Span> item(ItemStarts& starts, TextItem which, int offset)
{
    const int length = starts.length();
    if (length == 0 || offset < 0 || offset > length)
        return std::nullopt;
    const Span at = starts.around(offset);
    switch (which) {
    case TextItem::at: return at;
    case TextItem::before: return at.start == 0 ? std::nullopt : std::optional(starts.around(at.start - 1));
    case TextItem::after: return at.end == length ? std::nullopt : std::optional(starts.around(at.end));
    }
    return std::nullopt;
}

// The qualified calls run the base class's own answers, not an override the object may have.
QString qtsOwn(const QAccessibleTextInterface& text, TextItem which, int offset,
               QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset)
{
    switch (which) {
    case TextItem::before:
        return text.QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    case TextItem::at: return text.QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    case TextItem::after:
        return text.QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    }
    return {};
}

} // namespace

QString textItem(const QAccessibleTextInterface& text, TextItem which, int offset,
                 QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset)
{
    if (offset == -2)
        offset = text.cursorPosition();
    if (boundaryType != QAccessible::WordBoundary && boundaryType != QAccessible::SentenceBoundary)
        return qtsOwn(text, which, offset, boundaryType, startOffset, endOffset);
    const QString all = text.text(0, text.characterCount());
    if (offset == -1)
        offset = int(all.size());
    ItemStarts starts(boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                : QTextBoundaryFinder::Sentence,
                      all);
    const std::optional<Span> found = item(starts, which, offset);
    *startOffset = found ? found->start : -1;
    *endOffset = found ? found->end : -1;
    return found ? all.mid(found->start, found->end - found->start) : QString();
}

// Offset 5 of 3 characters gives the empty run 3..3 and offset -1 gives 0..0; an empty text has no
// character, so each of its offsets gets an empty run.
void plainAttributeRun(int offset, int length, int* startOffset, int* endOffset)
{
    if (offset >= 0 && offset < length) {
        *startOffset = 0;
        *endOffset = length;
        return;
    }
    *startOffset = std::clamp(offset, 0, length);
    *endOffset = *startOffset;
}

} // namespace parlane
