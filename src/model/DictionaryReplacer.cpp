/*
 * Applies dictionary replacements to a text in a single pass and counts the hits of each entry.
 * apply keeps the entries of the requested phase. collect finds each entry's matches in a UTF-16
 * copy of the text with ICU regular expressions and maps them back to UTF-8 offsets. apply then
 * sorts all the matches and splices the replacements into the original UTF-8 text, skipping any
 * match that overlaps one already taken. recordHits later adds those counts to the entries.
 * Compiled patterns are cached per thread.
 */
#include "model/DictionaryReplacer.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "platform/language/CodePoints.h"
#include "platform/language/UnicodeText.h"

namespace parlane {

namespace {

using platform::unicode::trimWhitespaceAndNewlines;

// The text in UTF-16 for ICU, with the UTF-8 offset of every UTF-16 index (-1 inside a surrogate pair).
struct Utf16Text {
    icu::UnicodeString units;
    icu::UnicodeString folded; // full case folding, for the quick look before a case-insensitive search
    std::vector<std::int64_t> utf8Offset;

    explicit Utf16Text(std::string_view text)
    {
        for (const auto& c : platform::unicode::CodePoints(text)) {
            // A supplementary code point adds a second -1 slot, so each index into the vector is a
            // UTF-16 index. For "a", then a four-byte character, then "b", the offsets are 0, 1,
            // -1, 5 and, for the end, 6.
            utf8Offset.push_back(std::int64_t(c.start));
            if (U_IS_SUPPLEMENTARY(c.value))
                utf8Offset.push_back(-1);
            units.append(UChar32(c.value));
        }
        // The final slot lets a match that ends at the end of the text map to text.size().
        utf8Offset.push_back(std::int64_t(text.size()));
        folded = units;
        // Folded once per apply instead of once per entry. Full folding can change the length, so
        // indices in the folded copy do not line up with the units; it is used only to test
        // whether the needle is present.
        folded.foldCase(U_FOLD_CASE_DEFAULT);
    }
};

// Whether the entry can match at all: its heard text (folded unless case counts) must occur in the
// text. Most entries of a large dictionary do not, and this spares them the regular expression.
bool mayOccur(const Utf16Text& text, std::string_view find, bool caseSensitive)
{
    icu::UnicodeString needle =
        icu::UnicodeString::fromUTF8(icu::StringPiece(find.data(), static_cast<std::int32_t>(find.size())));
    if (caseSensitive)
        return text.units.indexOf(needle) >= 0;
    needle.foldCase(U_FOLD_CASE_DEFAULT);
    return text.folded.indexOf(needle) >= 0;
}

// Every character that could mean something to the pattern is quoted, so the heard text matches literally.
std::string escapedPattern(std::string_view text)
{
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only ASCII characters other than letters, digits and whitespace get a backslash, so
        // "c++" becomes "c\+\+". Letters are left bare because a backslash before one could form
        // an escape such as \w. Bytes of multi-byte characters pass through unchanged.
        if (u < 0x80 && !std::isalnum(u) && !std::isspace(u))
            out += '\\';
        out += c;
    }
    return out;
}

// Compiled patterns are kept by their text and flags, so an edited entry simply gets another pattern.
const icu::RegexPattern* compiled(const std::string& pattern, bool caseSensitive)
{
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::RegexPattern>> cache;
    // The flag prefix keeps the same pattern text compiled case-sensitively and case-insensitively
    // as separate entries.
    const std::string key = (caseSensitive ? "s" : "i") + pattern;
    if (auto it = cache.find(key); it != cache.end())
        return it->second.get();
    // Once 4096 patterns are held, the whole cache is dropped rather than a single entry.
    if (cache.size() >= 4096)
        cache.clear();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiledPattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE,
                                   parseError, status));
    // A failed compile is cached as null, so the same bad pattern is not compiled again, and
    // callers skip the entry.
    if (U_FAILURE(status))
        compiledPattern.reset();
    return cache.emplace(key, std::move(compiledPattern)).first->second.get();
}

struct Match {
    platform::Uuid id;
    // The entry's position in the taken list, used as the last tie-break when sorting.
    std::size_t order;
    std::int64_t start; // UTF-8 offsets
    std::int64_t end;
    std::int32_t length; // UTF-16 units
    std::string_view replacement;
};

void collect(const WordReplacement& entry, std::size_t order, const Utf16Text& text, std::string_view replacement,
             std::vector<Match>& matches)
{
    // Heard text that is blank after trimming can never match.
    const std::string find = entry.trimmedOriginalWord();
    if (find.empty())
        return;
    const bool caseSensitive = entry.caseSensitive().value_or(false);
    if (!mayOccur(text, find, caseSensitive))
        return;
    std::string pattern = escapedPattern(find);
    // An absent setting means whole words. The lookarounds stop "cat" from matching inside
    // "concatenate".
    if (entry.wholeWordsOnly().value_or(true))
        pattern = "(?<!\\w)" + pattern + "(?!\\w)";
    const icu::RegexPattern* regex = compiled(pattern, caseSensitive);
    if (!regex)
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(text.units, status));
    if (U_FAILURE(status))
        return;
    // The loop ends at the first ICU error.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const std::int32_t start = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        // Empty matches are skipped; they would add a replacement without removing any text.
        if (U_FAILURE(status) || end <= start)
            continue;
        const std::int64_t from = text.utf8Offset[static_cast<std::size_t>(start)];
        const std::int64_t to = text.utf8Offset[static_cast<std::size_t>(end)];
        // A bound inside a surrogate pair is dropped, so a splice never cuts a UTF-8 character.
        if (from < 0 || to < 0)
            continue;
        matches.push_back({entry.id(), order, from, to, end - start, replacement});
    }
}

} // namespace

DictionaryResult DictionaryReplacer::apply(const std::vector<std::shared_ptr<WordReplacement>>& entries,
                                           std::string_view text, bool afterPolishing)
{
    std::vector<const WordReplacement*> taking;
    // Null entries are skipped, and an absent applyBeforePolishing counts as before polishing.
    for (const auto& entry : entries)
        if (entry && entry->applyBeforePolishing().value_or(true) != afterPolishing)
            taking.push_back(entry.get());
    if (taking.empty() || text.empty())
        return {std::string(text), {}};

    const Utf16Text utf16(text);
    std::vector<Match> matches;
    for (std::size_t order = 0; order < taking.size(); ++order)
        collect(*taking[order], order, utf16, trimWhitespaceAndNewlines(taking[order]->replacementWord()), matches);
    if (matches.empty())
        return {std::string(text), {}};

    // Matches are sorted by earliest start, then by longest match, then by earliest entry. If
    // "new" and "new york" both match at offset 0, "new york" is taken and "new" is then skipped
    // as overlapping.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.length != b.length)
            return a.length > b.length;
        return a.order < b.order;
    });

    DictionaryResult result;
    std::int64_t cursor = 0;
    for (const Match& match : matches) {
        // An overlapping match is neither spliced in nor counted as a hit.
        if (match.start < cursor)
            continue;
        result.text.append(
            text.substr(static_cast<std::size_t>(cursor), static_cast<std::size_t>(match.start - cursor)));
        result.text.append(match.replacement);
        // Hits are keyed by entry id, so entries that share an id share one count.
        ++result.hits[match.id];
        cursor = match.end;
    }
    result.text.append(text.substr(static_cast<std::size_t>(cursor)));
    return result;
}

void DictionaryReplacer::recordHits(const DictionaryHits& hits,
                                    const std::vector<std::shared_ptr<WordReplacement>>& entries,
                                    platform::TimePoint at)
{
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        auto it = hits.find(entry->id());
        if (it == hits.end())
            continue;
        // An absent count is taken as zero. Entries with no hit keep both their count and their
        // lastMatchedAt.
        entry->setHitCount(entry->hitCount().value_or(0) + it->second);
        entry->setLastMatchedAt(at);
    }
}

} // namespace parlane
