#include "polish/Utf8PieceJoiner.h"

#include <algorithm>
#include <cstdint>

namespace parlane {
namespace {

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is invalid or cut short.
size_t validSequenceLength(std::string_view bytes)
{
    const auto b0 = uint8_t(bytes[0]);
    size_t length;
    uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0; // no overlong forms
        if (b0 == 0xED)
            high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (bytes.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto b = uint8_t(bytes[i]);
        const uint8_t lo = i == 1 ? low : 0x80;
        const uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
    }
    return length;
}

bool isValidUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t length = validSequenceLength(bytes);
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
        const size_t length = validSequenceLength(bytes);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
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
    for (size_t n = count; n >= shortest && n > 0; --n) {
        if (isValidUtf8(std::string_view(partial_).substr(0, n))) {
            std::string text = partial_.substr(0, n);
            partial_.erase(0, n);
            return text;
        }
    }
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
