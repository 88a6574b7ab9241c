#pragma once
// The editable copy of a dictionary entry: the two words as typed and the three switches. A save writes it
// into the chosen entry or makes a new one; the draft itself keeps the words as typed.

#include "model/WordReplacement.h"

#include <memory>
#include <optional>
#include <string>

namespace parlane {

// What stops a draft from being saved: a blank side, or another entry already listening for the heard word.
struct DraftIssue {
    enum class Kind { emptySide, duplicate };
    Kind kind = Kind::emptySide;
    std::string word; // duplicate: the trimmed heard word

    friend bool operator==(const DraftIssue&, const DraftIssue&) = default;
};

struct ReplacementDraft {
    std::string hears;
    std::string meant;
    bool wholeWordsOnly = true;
    bool caseSensitive = false;
    bool applyBeforePolishing = true;

    // The entry's words as stored and its switches, an unset switch as its default.
    static ReplacementDraft from(const WordReplacement& replacement);
    // Writes the trimmed words and the switches (as set values) into an existing entry.
    void apply(WordReplacement& replacement) const;
    // A new entry (not inserted) from the trimmed words and the switches, with no hits.
    std::shared_ptr<WordReplacement> makeReplacement() const;
    static std::string duplicateMessage(const DraftIssue& issue);

    friend bool operator==(const ReplacementDraft&, const ReplacementDraft&) = default;
};

} // namespace parlane
