#pragma once
// The words of a take as spoken against the words of its final text, as runs that the History screen colours
// as unchanged, removed or inserted.

#include <string>
#include <string_view>
#include <vector>

namespace parlane {

class TranscriptDiff {
public:
    // Beyond this many words on either side no words are matched.
    static constexpr std::size_t kMaxWords = 1500;

    struct Segment {
        enum class Kind { same, removed, inserted };
        Kind kind;
        std::string text; // one or more words joined by single spaces
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    TranscriptDiff() = delete;

    // Runs in reading order. Words are split at white space and keep their punctuation and case; two words
    // match when their keys (lower case, only letters, digits and apostrophes, U+2019 counted as U+0027) are
    // equal. An unchanged run shows the final text's words.
    static std::vector<Segment> segments(std::string_view spoken, std::string_view final);

    // The word's comparison key (exposed for tests and the benchmark).
    static std::string key(std::string_view word);
    static std::vector<std::string_view> words(std::string_view text);
};

} // namespace parlane
