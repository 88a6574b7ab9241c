/*
 * Splits text into alternating word and non-word runs and diffs two token lists at word level.
 * tokens() walks bytes for pure ASCII text and grapheme clusters otherwise; diff() maps both lists
 * to shared integer ids, walks the common-subsequence steps, and folds each stretch of inserts and
 * deletes between two keeps into a single change op.
 */
#include "polish/TokenDiff.h"

#include "platform/base/CommonSubsequence.h"
#include "platform/language/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace parlane {

namespace unicode = platform::unicode;

namespace {

bool isAsciiWordByte(unsigned char c)
{
    // The apostrophe counts as a word byte, so "don't" stays one token.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'';
}

bool isWordCharacter(std::string_view character)
{
    char32_t c = unicode::firstScalar(character);
    // Both the straight apostrophe and U+2019 join a word, so a contraction typed either way stays
    // one token.
    return unicode::isLetter(c) || unicode::isNumber(c) || c == U'\'' || c == U'\u2019';
}

// Both lists as ids of their lower-cased, composed tokens, so the table compares integers.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> internTokens(const std::vector<std::string>& a,
                                                                               const std::vector<std::string>& b)
{
    // One map serves both lists, so tokens equal after folding get the same id in old and new.
    std::unordered_map<std::string, std::uint32_t> ids;
    auto intern = [&](const std::vector<std::string>& list) {
        std::vector<std::uint32_t> out;
        out.reserve(list.size());
        // try_emplace keeps an existing id and gives a new key the map's size before insertion, so
        // ids run 0, 1, 2: "a", " ", "A" become 0, 1, 0.
        for (const std::string& token : list)
            out.push_back(ids.try_emplace(unicode::canonical(unicode::lowercased(token)), std::uint32_t(ids.size()))
                              .first->second);
        return out;
    };
    auto first = intern(a);
    return {std::move(first), intern(b)};
}

} // namespace

std::vector<std::string> TokenDiff::tokens(std::string_view text)
{
    std::vector<std::string> out;
    // The final emplace_back below needs at least one grapheme to have set runStart.
    if (text.empty())
        return out;
    if (unicode::isAscii(text)) {
        std::size_t start = 0;
        // i runs up to text.size() so the i == size test closes the last run: "hi there" gives
        // "hi", " ", "there".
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
        // A class change closes the run at the end of the previous grapheme.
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
    // Comparing ids makes the diff case-insensitive and blind to composition differences.
    auto [a, b] = internTokens(oldTokens, newTokens);
    std::vector<Op> ops;
    std::size_t i = 0;
    std::size_t j = 0;
    bool runOpen = false;
    std::size_t runOld = 0;
    std::size_t runNew = 0;
    for (platform::SubsequenceStep step : platform::commonSubsequenceWalk(a, b)) {
        if (step == platform::SubsequenceStep::keep) {
            if (runOpen) {
                // A pending change closes before each equal. Old "a b", new "a c": keep, keep,
                // delete, insert gives equal, equal, then change old [2,3) new [2,3).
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
        if (step == platform::SubsequenceStep::insert)
            ++j;
        else
            ++i;
    }
    // A trailing run of inserts or deletes has no keep after it to close it.
    if (runOpen)
        ops.push_back({OpKind::change, {runOld, i}, {runNew, j}});
    return ops;
}

} // namespace parlane
