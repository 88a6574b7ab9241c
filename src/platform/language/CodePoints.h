#pragma once
// Walks a UTF-8 text one code point at a time, with each code point's byte range:
//   for (const CodePoint& c : CodePoints(text)) ...
// A malformed sequence (as ICU delimits it) is one code point U+FFFD with `valid` false, so every byte of the
// text lies in exactly one range. Texts are at most 2^31 - 1 bytes.

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace parlane::platform::unicode {

struct CodePoint {
    char32_t value = 0;
    std::size_t start = 0; // byte offset of its first byte
    std::size_t end = 0;   // byte offset just after it
    bool valid = true;
};

class CodePoints {
public:
    class Iterator {
    public:
        using value_type = CodePoint;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(std::string_view text) : text_(text) { read(); }

        const CodePoint& operator*() const { return current_; }
        const CodePoint* operator->() const { return &current_; }
        Iterator& operator++()
        {
            read();
            return *this;
        }
        void operator++(int) { read(); }
        bool operator==(std::default_sentinel_t) const { return atEnd_; }

    private:
        void read()
        {
            const std::size_t next = current_.end;
            if (next >= text_.size()) {
                atEnd_ = true;
                return;
            }
            auto index = std::int32_t(next);
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(text_.data()), index, std::int32_t(text_.size()), c);
            current_ = {c < 0 ? U'\uFFFD' : char32_t(c), next, std::size_t(index), c >= 0};
        }

        std::string_view text_;
        CodePoint current_;
        bool atEnd_ = false;
    };

    explicit CodePoints(std::string_view text) : text_(text) {}
    Iterator begin() const { return Iterator(text_); }
    std::default_sentinel_t end() const { return {}; }

private:
    std::string_view text_;
};

} // namespace parlane::platform::unicode
