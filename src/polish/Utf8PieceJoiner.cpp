/*
 * Buffers token bytes and releases the longest valid UTF-8 prefix, replacing bytes with U+FFFD
 * only once they can no longer complete a character.
 */
#include "polish/Utf8PieceJoiner.h"

#include "platform/base/Utf8Text.h"

#include <algorithm>
#include <cstdint>

namespace parlane {
namespace {

using platform::utf8SequenceLength;

bool isValidUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t length = utf8SequenceLength(bytes);
        // A zero length marks an invalid sequence.
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

} // namespace

std::string replaceInvalidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        // How many bytes the bad sequence spans, as utf8SequenceLength reports it; starts at one.
        size_t invalid = 1;
        const size_t length = utf8SequenceLength(bytes, &invalid);
        if (length == 0) {
            // The UTF-8 encoding of U+FFFD.
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(invalid);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string Utf8PieceJoiner::append(std::string_view bytes)
{
    partial_.append(bytes);
    const size_t count = partial_.size();
    // A character is at most four bytes, so only the last three can belong to one still cut short.
    const size_t shortest = count > 3 ? count - 3 : 1;
    // Longest prefix first; n > 0 stops the unsigned count from wrapping. A lone first byte of "é"
    // has no valid prefix, so the loop ends with it still held.
    for (size_t n = count; n >= shortest && n > 0; --n) {
        if (isValidUtf8(std::string_view(partial_).substr(0, n))) {
            std::string text = partial_.substr(0, n);
            partial_.erase(0, n);
            return text;
        }
    }
    // With four or more bytes and no valid prefix reaching into the last three, the head is broken
    // rather than cut short, so flush replaces it.
    if (count >= 4)
        return flush();
    return {};
}

std::string Utf8PieceJoiner::flush()
{
    std::string text = replaceInvalidUtf8(partial_);
    partial_.clear();
    return text;
}

} // namespace parlane
