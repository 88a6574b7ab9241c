/*
 * Splits two texts into words, reduces each word to a comparison key, and reports the spoken text
 * against the final text as runs of unchanged, removed and inserted words. segments splits both
 * sides with words, gives each distinct key a small integer shared by both sides, then walks a
 * common-subsequence script over those integers. Consecutive steps of one kind are merged into a
 * single run. Inputs beyond kMaxWords on either side skip the walk and give one removed run
 * followed by one inserted run.
 */
#include "dictation/TranscriptDiff.h"

#include "platform/base/CommonSubsequence.h"
#include "platform/language/UnicodeText.h"

#include <unicode/utf8.h>

#include <unordered_map>

namespace parlane {

namespace unicode = platform::unicode;
using SegmentKind = TranscriptDiff::Segment::Kind;

namespace {

bool isAsciiSpace(unsigned char c)
{
    // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isAsciiKeyByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'';
}

bool keepsCharacter(std::string_view character)
{
    const char32_t c = unicode::firstScalar(character);
    return unicode::isLetter(c) || unicode::isNumber(c) || c == U'\'' || c == U'\u2019';
}

std::string joined(const std::vector<std::string_view>& words)
{
    std::string out;
    for (std::string_view word : words) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

} // namespace

std::vector<std::string_view> TranscriptDiff::words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        bool space;
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII bytes are tested directly. Any other byte is decoded with U8_NEXT, which moves i
        // past the whole sequence; a malformed sequence yields a negative c and so counts as part
        // of a word, not as space.
        if (byte < 0x80) {
            space = isAsciiSpace(byte);
            ++i;
        } else {
            UChar32 c;
            U8_NEXT(text.data(), i, text.size(), c);
            space = c >= 0 && unicode::isWhitespaceOrNewline(char32_t(c));
        }
        if (space) {
            // at is where the space character began, so the word ends just before it: "ab cd"
            // gives "ab" (offsets 0 to 2), then "cd".
            if (start != std::string_view::npos)
                out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    // A word that runs to the end of the text has no space after it to close it.
    if (start != std::string_view::npos)
        out.push_back(text.substr(start));
    return out;
}

std::string TranscriptDiff::key(std::string_view word)
{
    std::string out;
    // On the ASCII path, case is folded and every other byte is dropped, so "Don't!" becomes
    // "don't".
    if (unicode::isAscii(word)) {
        for (char ch : word) {
            auto c = static_cast<unsigned char>(ch);
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c - 'A' + 'a');
            if (isAsciiKeyByte(c))
                out += char(c);
        }
        return out;
    }
    // Whole characters, so that a letter keeps its accents; composed, so that equivalent spellings are equal.
    const std::string lower = unicode::lowercased(word);
    for (std::string_view character : unicode::graphemes(std::string_view(lower))) {
        if (!keepsCharacter(character))
            continue;
        // The typographic apostrophe counts as the plain one, so that "don’t" matches "don't".
        if (character == "\u2019")
            out += '\'';
        else
            out += character;
    }
    return unicode::canonical(out);
}

std::vector<TranscriptDiff::Segment> TranscriptDiff::segments(std::string_view spoken, std::string_view final)
{
    const auto o = words(spoken);
    const auto f = words(final);
    if (o.empty() && f.empty())
        return {};
    if (o.empty())
        return {{SegmentKind::inserted, joined(f)}};
    if (f.empty())
        return {{SegmentKind::removed, joined(o)}};
    if (o.size() > kMaxWords || f.size() > kMaxWords)
        return {{SegmentKind::removed, joined(o)}, {SegmentKind::inserted, joined(f)}};

    // Keys once per word, as integers, so that the walk compares numbers.
    std::unordered_map<std::string, std::uint32_t> ids;
    auto keys = [&ids](const std::vector<std::string_view>& list) {
        std::vector<std::uint32_t> out;
        out.reserve(list.size());
        for (std::string_view word : list)
            out.push_back(ids.try_emplace(key(word), std::uint32_t(ids.size())).first->second);
        return out;
    };
    const auto a = keys(o);
    const auto b = keys(f);

    std::vector<Segment> out;
    auto append = [&out](SegmentKind kind, std::string_view word) {
        if (!out.empty() && out.back().kind == kind) {
            out.back().text += ' ';
            out.back().text += word;
        } else {
            out.push_back({kind, std::string(word)});
        }
    };
    std::size_t i = 0;
    std::size_t j = 0;
    for (platform::SubsequenceStep step : platform::commonSubsequenceWalk(a, b)) {
        switch (step) {
        case platform::SubsequenceStep::keep:
            // A kept word shows the final text's spelling: spoken "Hello," against final "hello"
            // shows "hello".
            append(SegmentKind::same, f[j]);
            ++i;
            ++j;
            break;
        // Remove advances only the spoken index and insert only the final one, so i and j stay in
        // step with the walk.
        case platform::SubsequenceStep::remove: append(SegmentKind::removed, o[i++]); break;
        case platform::SubsequenceStep::insert: append(SegmentKind::inserted, f[j++]); break;
        }
    }
    return out;
}

} // namespace parlane
