/*
 * Restores dictionary terms that a rewrite lost. Texts are compared as lower-cased, canonical
 * grapheme sequences. Each missing term is located as a range of transcript tokens, and the
 * polished text is rebuilt op by op from the token diff. An op that touches such a range is taken
 * from the transcript; any other op is taken from the polish. termTokenRanges does the locating,
 * and restoreProtectedTerms filters the terms, finds the missing ones and does the rebuilding.
 */
#include "polish/ProtectedTerms.h"

#include "platform/language/UnicodeText.h"

#include <algorithm>

namespace parlane {

namespace unicode = platform::unicode;

namespace {

// A text as composed, lower-cased characters, comparable one by one.
std::vector<std::string> foldedCharacters(std::string_view text)
{
    std::vector<std::string> out;
    // Lower-casing comes before canonical composition, so text that differs only in case, or in
    // how the same characters are encoded, folds to equal characters.
    std::string folded = unicode::canonical(unicode::lowercased(text));
    for (std::string_view character : unicode::graphemes(folded))
        out.emplace_back(character);
    return out;
}

// Whether the op changes something of the term: it rewrites or drops some of its tokens, or puts words between
// two of them. Words added just before or after the term leave it whole.
bool touchesTerm(const TokenDiff::Op& op, const TokenDiff::Range& term)
{
    // A pure insertion touches the term only when it lands strictly inside it. With term tokens
    // [3,5), an insertion at 4 counts, but one at 3 or 5 sits at the edge and does not.
    if (op.oldRange.empty())
        return term.lower < op.oldRange.lower && op.oldRange.lower < term.upper;
    return op.oldRange.overlaps(term);
}

} // namespace

std::vector<TokenDiff::Range> termTokenRanges(const std::vector<std::string>& terms,
                                              const std::vector<std::string>& tokens)
{
    // Every token's folded characters go into one sequence, so a term can span token boundaries.
    // tokenStarts holds each token's first character index, in ascending order.
    std::vector<std::string> characters;
    std::vector<std::size_t> tokenStarts;
    tokenStarts.reserve(tokens.size());
    for (const std::string& token : tokens) {
        tokenStarts.push_back(characters.size());
        auto folded = foldedCharacters(token);
        characters.insert(characters.end(), std::make_move_iterator(folded.begin()),
                          std::make_move_iterator(folded.end()));
    }

    std::vector<TokenDiff::Range> ranges;
    for (const std::string& term : terms) {
        auto needle = foldedCharacters(term);
        // An empty term, or one longer than the whole text, cannot match.
        if (needle.empty() || needle.size() > characters.size())
            continue;
        // Every position is tried, so repeated and overlapping occurrences each add their own
        // range.
        for (std::size_t p = 0; p + needle.size() <= characters.size(); ++p) {
            if (!std::equal(needle.begin(), needle.end(), characters.begin() + std::ptrdiff_t(p)))
                continue;
            std::size_t e = p + needle.size();
            // Last token starting at or before p, up to the first token starting at or after e.
            auto first = std::upper_bound(tokenStarts.begin(), tokenStarts.end(), p) - 1;
            auto last = std::lower_bound(tokenStarts.begin(), tokenStarts.end(), e);
            ranges.push_back({std::size_t(first - tokenStarts.begin()), std::size_t(last - tokenStarts.begin())});
        }
    }
    return ranges;
}

std::string restoreProtectedTerms(std::string_view transcript, std::string_view polished,
                                  const std::vector<std::string>& terms)
{
    std::vector<std::string> wanted;
    for (const std::string& term : terms) {
        // Blank terms are dropped. The rest are folded in the same way as the polished text below,
        // so the find compares like with like.
        std::string_view trimmed = unicode::trimWhitespaceAndNewlines(term);
        if (!trimmed.empty())
            wanted.push_back(unicode::canonical(unicode::lowercased(trimmed)));
    }
    if (wanted.empty() || transcript.empty() || polished.empty())
        return std::string(polished);

    std::string loweredPolish = unicode::canonical(unicode::lowercased(polished));
    std::vector<std::string> missing;
    // This is a substring test: a term found anywhere in the polish, even inside a longer word,
    // counts as surviving.
    for (const std::string& term : wanted)
        if (loweredPolish.find(term) == std::string::npos)
            missing.push_back(term);
    if (missing.empty())
        return std::string(polished);

    auto oldTokens = TokenDiff::tokens(transcript);
    auto newTokens = TokenDiff::tokens(polished);
    // Only missing terms are searched for, and only in the transcript. A missing term the
    // transcript never contains yields no range and leaves the polish unchanged.
    auto termRanges = termTokenRanges(missing, oldTokens);
    if (termRanges.empty())
        return std::string(polished);

    std::string restored;
    restored.reserve(polished.size() + transcript.size() / 8);
    // Each op adds either its transcript tokens or its polished tokens, appended as they are with
    // nothing between them.
    for (const TokenDiff::Op& op : TokenDiff::diff(oldTokens, newTokens)) {
        bool holdsTerm = std::ranges::any_of(termRanges, [&](const auto& range) { return touchesTerm(op, range); });
        const auto& source = holdsTerm ? oldTokens : newTokens;
        const auto& range = holdsTerm ? op.oldRange : op.newRange;
        for (std::size_t k = range.lower; k < range.upper; ++k)
            restored += source[k];
    }
    return restored;
}

} // namespace parlane
