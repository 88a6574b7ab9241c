#include "polish/TokenDiff.h"

#include "platform/language/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace parlane {

namespace unicode = platform::unicode;

namespace {

bool isAsciiWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'';
}

bool isWordCharacter(std::string_view character)
{
    char32_t c = unicode::firstScalar(character);
    return unicode::isLetter(c) || unicode::isNumber(c) || c == U'\'' || c == U'\u2019';
}

bool isAscii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Both lists as ids of their lower-cased, composed tokens, so the table compares integers.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> internTokens(const std::vector<std::string>& a,
                                                                             const std::vector<std::string>& b)
{
    std::unordered_map<std::string, std::uint32_t> ids;
    auto intern = [&](const std::vector<std::string>& list) {
        std::vector<std::uint32_t> out;
        out.reserve(list.size());
        for (const std::string& token : list)
            out.push_back(ids.try_emplace(unicode::canonical(unicode::lowercased(token)), std::uint32_t(ids.size()))
                              .first->second);
        return out;
    };
    auto first = intern(a);
    return {std::move(first), intern(b)};
}

// For every cell of the suffix table L (L(i, j) = LCS of old[i...] and new[j...]) one bit:
// L(i, j) - L(i + 1, j). Where old[i] and new[j] differ, L(i + 1, j) < L(i, j + 1) holds exactly
// when that bit is set, which is all the walk needs to know.
class DropBits {
public:
    DropBits(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t from)
        : from_(from), width_(b.size() - from), words_((width_ + 63) / 64), bits_((a.size() - from) * words_, 0)
    {
        std::vector<std::uint32_t> below(width_ + 1, 0);
        std::vector<std::uint32_t> row(width_ + 1, 0);
        for (std::size_t i = a.size(); i-- > from;) {
            std::uint64_t* out = &bits_[(i - from) * words_];
            std::uint32_t oldToken = a[i];
            row[width_] = 0;
            for (std::size_t j = width_; j-- > 0;) {
                std::uint32_t value = oldToken == b[j + from] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
                row[j] = value;
                if (value != below[j])
                    out[j / 64] |= std::uint64_t(1) << (j % 64);
            }
            std::swap(row, below);
        }
    }

    bool drops(std::size_t i, std::size_t j) const
    {
        std::size_t col = j - from_;
        return (bits_[(i - from_) * words_ + col / 64] >> (col % 64)) & 1;
    }

private:
    std::size_t from_;
    std::size_t width_;
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
};

} // namespace

std::vector<std::string> TokenDiff::tokens(std::string_view text)
{
    std::vector<std::string> out;
    if (text.empty())
        return out;
    if (isAscii(text)) {
        std::size_t start = 0;
        for (std::size_t i = 1; i <= text.size(); ++i)
            if (i == text.size() || isAsciiWordByte(text[i]) != isAsciiWordByte(text[start])) {
                out.emplace_back(text.substr(start, i - start));
                start = i;
            }
        return out;
    }
    const char* runStart = nullptr;
    const char* runEnd = nullptr;
    bool runIsWord = false;
    for (std::string_view character : unicode::graphemes(text)) {
        bool word = isWordCharacter(character);
        if (runStart && word != runIsWord) {
            out.emplace_back(runStart, runEnd);
            runStart = nullptr;
        }
        if (!runStart) {
            runStart = character.data();
            runIsWord = word;
        }
        runEnd = character.data() + character.size();
    }
    out.emplace_back(runStart, runEnd);
    return out;
}

std::vector<TokenDiff::Op> TokenDiff::diff(const std::vector<std::string>& oldTokens,
                                           const std::vector<std::string>& newTokens)
{
    auto [a, b] = internTokens(oldTokens, newTokens);
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<Op> ops;

    // A shared prefix is matched one to one whatever follows, so the table starts after it.
    std::size_t i = 0;
    std::size_t j = 0;
    for (; i < n && i < m && a[i] == b[i]; ++i, ++j)
        ops.push_back({OpKind::equal, {i, i + 1}, {j, j + 1}});

    bool runOpen = false;
    std::size_t runOld = 0;
    std::size_t runNew = 0;
    if (i < n && j < m) {
        DropBits table(a, b, i);
        while (i < n && j < m) {
            if (a[i] == b[j]) {
                if (runOpen) {
                    ops.push_back({OpKind::change, {runOld, i}, {runNew, j}});
                    runOpen = false;
                }
                ops.push_back({OpKind::equal, {i, i + 1}, {j, j + 1}});
                ++i;
                ++j;
                continue;
            }
            if (!runOpen) {
                runOpen = true;
                runOld = i;
                runNew = j;
            }
            // On a tie the old token goes first.
            if (table.drops(i, j))
                ++j;
            else
                ++i;
        }
    }
    if (i < n || j < m || runOpen) {
        if (!runOpen) {
            runOld = i;
            runNew = j;
        }
        ops.push_back({OpKind::change, {runOld, n}, {runNew, m}});
    }
    return ops;
}

} // namespace parlane
