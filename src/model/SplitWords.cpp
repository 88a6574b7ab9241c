/*
 * Splits text into words and counts them by walking its code points and treating each valid
 * white-space code point as a separator. Both functions share forEachSeparator, whose callback can
 * stop the walk early by returning false.
 */
#include "model/SplitWords.h"

#include "platform/language/CodePoints.h"

#include <unicode/uchar.h>

namespace parlane {

namespace {

bool isWhiteSpace(UChar32 c)
{
    // ASCII takes a fast path: space and tab through carriage return; every other code point goes
    // to ICU's white-space test.
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(c);
}

// Calls fn(start, end) for each separator code point, with UTF-8 byte offsets.
template <class Fn>
void forEachSeparator(std::string_view text, Fn&& fn)
{
    for (const auto& c : platform::unicode::CodePoints(text))
        if (c.valid && isWhiteSpace(UChar32(c.value)))
            if (!fn(c.start, c.end))
                return;
}

} // namespace

std::vector<std::string_view> splitWords(std::string_view text, std::size_t maxSplits, bool omittingEmptySubsequences)
{
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    std::size_t splits = 0;
    forEachSeparator(text, [&](std::size_t start, std::size_t end) {
        // Splits are counted only for pieces actually cut, so once maxSplits is reached the walk
        // stops and everything from pieceStart on becomes the last piece.
        if (splits == maxSplits)
            return false;
        if (start > pieceStart || !omittingEmptySubsequences) {
            pieces.push_back(text.substr(pieceStart, start - pieceStart));
            ++splits;
        }
        pieceStart = end;
        return true;
    });
    if (pieceStart < text.size() || !omittingEmptySubsequences)
        pieces.push_back(text.substr(pieceStart));
    return pieces;
}

std::size_t wordCount(std::string_view text)
{
    std::size_t count = 0;
    std::size_t pieceStart = 0;
    forEachSeparator(text, [&](std::size_t start, std::size_t end) {
        if (start > pieceStart)
            ++count;
        pieceStart = end;
        return true;
    });
    // The run after the last separator adds one word; e.g. " a b" counts a at the second space and
    // b here, giving 2.
    return count + (pieceStart < text.size() ? 1 : 0);
}

} // namespace parlane
