/*
 * Moves values between a WordReplacement and the editable draft. from() copies the words as
 * stored, and apply() and makeReplacement() trim whitespace and newlines from both words before
 * they are written. duplicateMessage turns a DraftIssue into the text the user sees.
 */
#include "studio/screens/ReplacementDraft.h"

#include "platform/language/UnicodeText.h"

namespace parlane {
namespace {

std::string trimmed(const std::string& text)
{
    return std::string(platform::unicode::trimWhitespaceAndNewlines(text));
}

} // namespace

ReplacementDraft ReplacementDraft::from(const WordReplacement& replacement)
{
    // An unset switch is filled with the same default the draft's fields use: whole words on, case
    // sensitivity off, applied before polishing on. The words are copied untrimmed.
    return {replacement.originalWord(), replacement.replacementWord(), replacement.wholeWordsOnly().value_or(true),
            replacement.caseSensitive().value_or(false), replacement.applyBeforePolishing().value_or(true)};
}

void ReplacementDraft::apply(WordReplacement& replacement) const
{
    replacement.setOriginalWord(trimmed(hears));
    replacement.setReplacementWord(trimmed(meant));
    replacement.setWholeWordsOnly(wholeWordsOnly);
    replacement.setCaseSensitive(caseSensitive);
    replacement.setApplyBeforePolishing(applyBeforePolishing);
}

std::shared_ptr<WordReplacement> ReplacementDraft::makeReplacement() const
{
    auto made = std::make_shared<WordReplacement>(trimmed(hears), trimmed(meant), wholeWordsOnly, caseSensitive,
                                                  applyBeforePolishing);
    // Clears the hit count and the last-match time explicitly, so a new entry starts with no
    // history.
    made->setHitCount(0);
    made->setLastMatchedAt(std::nullopt);
    return made;
}

std::string ReplacementDraft::duplicateMessage(const DraftIssue& issue)
{
    // Any kind other than emptySide gets the duplicate text, which quotes issue.word.
    if (issue.kind == DraftIssue::Kind::emptySide)
        return "Fill in both sides — a replacement needs a word to hear and a word to put in its place.";
    return "“" + issue.word + "” is already in the dictionary. Edit that replacement instead — " +
        "two rules listening for the same word would leave one of them dead.";
}

} // namespace parlane
