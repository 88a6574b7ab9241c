/*
 * Makes dictionary entries, compares a given text with an entry's heard word, and lists the
 * entry's fields for the store. A new entry gets a random id, the current time and zero hits,
 * while the store builds blank entries through the private constructor and fills the listed
 * fields. Both texts are trimmed before any comparison.
 */
#include "model/WordReplacement.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/language/UnicodeText.h"

namespace parlane {

// The hit count starts at zero rather than absent, and lastMatchedAt stays absent until a match.
WordReplacement::WordReplacement(std::string originalWord, std::string replacementWord, bool wholeWordsOnly,
                                 bool caseSensitive, bool applyBeforePolishing)
    : id_(platform::Uuid::random()), originalWord_(std::move(originalWord)),
      replacementWord_(std::move(replacementWord)), createdAt_(std::chrono::system_clock::now()),
      wholeWordsOnly_(wholeWordsOnly), caseSensitive_(caseSensitive), applyBeforePolishing_(applyBeforePolishing),
      hitCount_(0)
{
}

std::string WordReplacement::trimmedOriginalWord() const
{
    return std::string(platform::unicode::trimWhitespaceAndNewlines(originalWord_));
}

bool WordReplacement::hasSameSource(std::string_view text, bool caseSensitive) const
{
    const std::string_view given = platform::unicode::trimWhitespaceAndNewlines(text);
    const std::string own = trimmedOriginalWord();
    // If either text is blank after trimming, there is no match, so two blank entries never count
    // as the same.
    if (given.empty() || own.empty())
        return false;
    // An absent switch reads as off, so older entries always compare without case.
    if (caseSensitive && caseSensitive_.value_or(false))
        return platform::unicode::canonicallyEqual(given, own);
    // Canonically equivalent spellings (composed or not) count as the same text.
    const auto a = icu::UnicodeString::fromUTF8(platform::unicode::canonical(given));
    const auto b = icu::UnicodeString::fromUTF8(platform::unicode::canonical(own));
    // Folding ignores locale: "Café" and "CAFÉ", composed or decomposed, compare equal.
    return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
}

const platform::Entity& WordReplacement::entity()
{
    // The entity is built once, on the first call, and shared by every later call.
    static const platform::Entity entity =
        platform::EntityBuilder<WordReplacement>("WordReplacement",
                                                 [] { return std::shared_ptr<WordReplacement>(new WordReplacement); })
            .field("id", &WordReplacement::id_)
            .field("originalWord", &WordReplacement::originalWord_)
            .field("replacementWord", &WordReplacement::replacementWord_)
            .field("createdAt", &WordReplacement::createdAt_)
            .field("wholeWordsOnly", &WordReplacement::wholeWordsOnly_)
            .field("caseSensitive", &WordReplacement::caseSensitive_)
            .field("applyBeforePolishing", &WordReplacement::applyBeforePolishing_)
            .field("hitCount", &WordReplacement::hitCount_)
            .field("lastMatchedAt", &WordReplacement::lastMatchedAt_)
            .build();
    return entity;
}

} // namespace parlane
