#include "platform/accessibility_bus/TextAtOffset.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
#include <vector>

namespace parlane::platform {
namespace {

struct Span {
    int start;
    int end;
};

// Where a text's items meet, in order: its start, each place one item ends and the next begins, and its end.
class Bounds {
public:
    explicit Bounds(int length) : length_(length), at_{0} {}

    // A place after the last one added, within the text.
    void add(int place)
    {
        if (place > at_.back() && place < length_)
            at_.push_back(place);
    }
    int last() const { return at_.back(); }
    int length() const { return length_; }

    // The item holding `offset` (the last one at the end of the text), once every place is added.
    Span around(int offset) const
    {
        const auto next = std::upper_bound(at_.begin() + 1, at_.end(), offset);
        return {*(next - 1), next == at_.end() ? length_ : *next};
    }

private:
    int length_;
    std::vector<int> at_;
};

// Where the finder says items start (a start form) or end (the end form of a word).
Bounds marked(QTextBoundaryFinder::BoundaryType type, QTextBoundaryFinder::BoundaryReason reason, const QString& all)
{
    Bounds bounds(int(all.size()));
    QTextBoundaryFinder finder(type, all);
    for (int place = finder.toNextBoundary(); place != -1; place = finder.toNextBoundary())
        if (finder.boundaryReasons() & reason)
            bounds.add(place);
    return bounds;
}

bool isBreak(QChar character)
{
    return character == u'\n' || character == u'\r' || character == QChar::LineSeparator ||
        character == QChar::ParagraphSeparator;
}

// Where sentences end: where the next one starts, less the spaces before it.
Bounds sentenceEnds(const QString& all)
{
    Bounds bounds(int(all.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, all);
    for (int place = finder.toNextBoundary(); place != -1; place = finder.toNextBoundary()) {
        int end = place;
        while (end > bounds.last() && all.at(end - 1).isSpace())
            --end;
        bounds.add(end);
    }
    return bounds;
}

// Where the lines `text` answers end, less their breaks.
Bounds lineEnds(const QAccessibleTextInterface& text, const QString& all)
{
    Bounds bounds(int(all.size()));
    for (int start = 0; start < bounds.length();) {
        int lineStart = -1, lineEnd = -1;
        text.textAtOffset(start, QAccessible::LineBoundary, &lineStart, &lineEnd);
        if (lineEnd <= start) // a text that answers no line there: the rest is one
            break;
        int end = std::min(lineEnd, bounds.length());
        while (end > std::max(start, bounds.last()) && isBreak(all.at(end - 1)))
            --end;
        bounds.add(end);
        start = lineEnd;
    }
    return bounds;
}

Bounds boundsOf(const QAccessibleTextInterface& text, TextBoundary boundary, const QString& all)
{
    switch (boundary) {
    case TextBoundary::wordStart: return marked(QTextBoundaryFinder::Word, QTextBoundaryFinder::StartOfItem, all);
    case TextBoundary::wordEnd: return marked(QTextBoundaryFinder::Word, QTextBoundaryFinder::EndOfItem, all);
    case TextBoundary::sentenceStart:
        return marked(QTextBoundaryFinder::Sentence, QTextBoundaryFinder::StartOfItem, all);
    case TextBoundary::sentenceEnd: return sentenceEnds(all);
    case TextBoundary::lineEnd: return lineEnds(text, all);
    case TextBoundary::character:
    case TextBoundary::lineStart:
    case TextBoundary::paragraph: break; // the text's own
    }
    return Bounds(int(all.size()));
}

std::optional<Span> item(const Bounds& bounds, TextItem which, int offset)
{
    const int length = bounds.length();
    if (length == 0 || offset < 0 || offset > length)
        return std::nullopt;
    const Span at = bounds.around(offset);
    switch (which) {
    case TextItem::at: return at;
    case TextItem::before: return at.start == 0 ? std::nullopt : std::optional(bounds.around(at.start - 1));
    case TextItem::after: return at.end == length ? std::nullopt : std::optional(bounds.around(at.end));
    }
    return std::nullopt;
}

// Qt's base answer, for a text interface answering its own question; or the text's own, for one asked from outside.
QString answeredBy(const QAccessibleTextInterface& text, bool base, TextItem which, int offset,
                   QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset)
{
    switch (which) {
    case TextItem::before:
        return base ? text.QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset)
                    : text.textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    case TextItem::at:
        return base ? text.QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset)
                    : text.textAtOffset(offset, boundaryType, startOffset, endOffset);
    case TextItem::after:
        return base ? text.QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset)
                    : text.textAfterOffset(offset, boundaryType, startOffset, endOffset);
    }
    return {};
}

std::optional<QAccessible::TextBoundaryType> textsOwn(TextBoundary boundary)
{
    switch (boundary) {
    case TextBoundary::character: return QAccessible::CharBoundary;
    case TextBoundary::lineStart: return QAccessible::LineBoundary;
    case TextBoundary::paragraph: return QAccessible::ParagraphBoundary;
    default: return std::nullopt;
    }
}

// Words and sentences, both forms, and the ends of lines.
QString defined(const QAccessibleTextInterface& text, TextItem which, int offset, TextBoundary boundary,
                int* startOffset, int* endOffset)
{
    const QString all = text.text(0, text.characterCount());
    if (offset == -1)
        offset = int(all.size());
    const std::optional<Span> found = item(boundsOf(text, boundary, all), which, offset);
    *startOffset = found ? found->start : -1;
    *endOffset = found ? found->end : -1;
    return found ? all.mid(found->start, found->end - found->start) : QString();
}

} // namespace

QString textItem(const QAccessibleTextInterface& text, TextItem which, int offset,
                 QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset)
{
    if (offset == -2)
        offset = text.cursorPosition();
    if (boundaryType == QAccessible::WordBoundary || boundaryType == QAccessible::SentenceBoundary)
        return defined(text, which, offset,
                       boundaryType == QAccessible::WordBoundary ? TextBoundary::wordStart
                                                                 : TextBoundary::sentenceStart,
                       startOffset, endOffset);
    return answeredBy(text, true, which, offset, boundaryType, startOffset, endOffset);
}

QString textItem(const QAccessibleTextInterface& text, TextItem which, int offset, TextBoundary boundary,
                 int* startOffset, int* endOffset)
{
    *startOffset = *endOffset = -1;
    if (const auto own = textsOwn(boundary))
        return answeredBy(text, false, which, offset, *own, startOffset, endOffset);
    if (offset == -2)
        offset = text.cursorPosition();
    return defined(text, which, offset, boundary, startOffset, endOffset);
}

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

} // namespace parlane::platform
