#include "polish/Utf8PieceJoiner.h"

#include <algorithm>
#include <cstdint>

namespace parlane {
namespace {

// The UTF-8 sequence at the start of `bytes`: its length when valid, else 0, with `invalid` set to the bytes
// one replacement character stands for (the longest start of a sequence that could still have been valid).
size_t validSequenceLength(std::string_view bytes, size_t* invalid = nullptr)
{
    const auto b0 = uint8_t(bytes[0]);
    size_t length;
    uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (invalid)
        *invalid = 1;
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
    for (size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return 0;
        const auto b = uint8_t(bytes[i]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return 0;
        if (invalid)
            *invalid = i + 1;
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
        size_t invalid = 1;
        const size_t length = validSequenceLength(bytes, &invalid);
        if (length == 0) {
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
