#include "kit/TextAtOffset.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace parlane {
namespace {

// Whether Qt's default answer would never return: its look back stays at the end when an item closes there, and
// steps off the start when no item opens there.
bool neverAnsweredByQt(const QString& text, int offset, QAccessible::TextBoundaryType boundaryType)
{
    if (boundaryType != QAccessible::WordBoundary && boundaryType != QAccessible::SentenceBoundary)
        return false;
    const int end = int(text.size());
    if (offset == -1)
        offset = end;
    if (end == 0 || (offset != 0 && offset != end))
        return false;
    QTextBoundaryFinder boundary(
        boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, text);
    boundary.setPosition(offset);
    const bool itemEdge =
        boundary.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
    return offset == end ? itemEdge : !itemEdge;
}

} // namespace

QString textAtOffset(const QAccessibleTextInterface& text, int offset, QAccessible::TextBoundaryType boundaryType,
                     int* startOffset, int* endOffset)
{
    if (kQtTextAtOffsetLoops && neverAnsweredByQt(text.text(0, text.characterCount()), offset, boundaryType)) {
        *startOffset = -1;
        *endOffset = -1;
        return {};
    }
    return text.QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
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

} // namespace parlane
