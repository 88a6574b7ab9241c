/*
 * Decides whether a streamed polish is accepted or replaced by the transcript.
 * PolishStreamResult::add folds the stream's events into text, stop reason, error and incomplete
 * flag. polishVerdict cleans that text, restores protected terms and runs its checks in a fixed
 * order, where the first that fails names the fallback reason. Most checks compare normalised
 * forms: lowercased, diacritics folded, and every run of characters that are neither letters nor
 * digits turned into one space. Lengths are counted in graphemes or in comparison words.
 */
#include "polish/PolishAcceptanceChecks.h"

#include "platform/language/UnicodeText.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/PolishSalutationWords.h"
#include "polish/PolishTextCleaners.h"
#include "polish/ProtectedTerms.h"

#include <algorithm>
#include <unordered_set>

namespace parlane {

namespace unicode = platform::unicode;

namespace {

constexpr std::size_t shortestLeak = 12;
constexpr std::size_t longestSalutationLine = 20;
constexpr std::size_t shortestComparableText = 20;
constexpr double languageConfidence = 0.85;
constexpr std::size_t vocabularyTranscriptWords = 5;
constexpr std::size_t vocabularyOutputWords = 3;
constexpr double vocabularyFloor = 0.3;
constexpr std::size_t numericWordsNeeded = 2;
constexpr std::size_t lengthCheckWords = 8;
constexpr double lengthFloor = 0.25;
constexpr double fewerWordsLengthFloor = 0.15;

bool holdsQuestionMark(std::string_view text)
{
    return text.find('?') != std::string_view::npos || text.find("\uFF1F") != std::string_view::npos;
}

bool holdsNumber(std::string_view word)
{
    // ASCII digits take the fast path; otherwise each grapheme's first scalar is tested, so
    // numerals of other scripts count too.
    if (std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    for (std::string_view character : unicode::graphemes(word))
        if (unicode::isNumber(unicode::firstScalar(character)))
            return true;
    return false;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Each break is skipped as one byte. Text ending in a break yields a final empty line, and
    // empty text yields one empty line.
    for (std::size_t at = findLineBreak(text); at != std::string_view::npos; at = findLineBreak(text, at + 1)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool isSalutationLine(std::string_view trimmedLine, const std::unordered_set<std::string>& words)
{
    // A line of at most 20 graphemes whose first normalised word is in the set, so "Hi there,"
    // qualifies through "hi".
    return unicode::graphemeCount(trimmedLine) <= longestSalutationLine && words.contains(leadingWord(trimmedLine));
}

std::optional<PolishFallbackReason> stopReasonFallback(PolishStopReason reason)
{
    switch (reason) {
    case PolishStopReason::capped: return PolishFallbackReason::truncated;
    case PolishStopReason::timedOut: return PolishFallbackReason::timedOut;
    case PolishStopReason::cancelled: return PolishFallbackReason::cancelled;
    }
    // Reached only for values outside the three listed reasons; then the checks carry on.
    return std::nullopt;
}

bool sharesNone(const std::set<std::string>& a, const std::set<std::string>& b)
{
    // Also true when `a` is empty.
    return std::ranges::none_of(a, [&](const std::string& word) { return b.contains(word); });
}

} // namespace

std::string normalizedForComparison(std::string_view text)
{
    std::string folded = unicode::foldingDiacritics(unicode::lowercased(text));
    std::string out;
    out.reserve(folded.size());
    bool pendingSpace = false;
    // A dropped character marks a pending space only once something has been kept, and that space
    // is written only before the next kept character. Leading and trailing separators therefore
    // vanish and any run collapses to one space: "  Hello, World!! " becomes "hello world".
    auto take = [&](std::string_view character, bool keep) {
        if (!keep) {
            pendingSpace = !out.empty();
            return;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += character;
    };
    // The folded text has no upper-case ASCII letters left.
    const auto asciiKept = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // Pure ASCII goes byte by byte. Other text goes grapheme by grapheme, keeping a grapheme whose
    // first scalar is a letter or number, so a combining mark stays with its base.
    if (unicode::isAscii(folded)) {
        for (char c : folded)
            take(std::string_view(&c, 1), asciiKept(c));
        return out;
    }
    for (std::string_view character : unicode::graphemes(folded)) {
        if (character.size() == 1 && static_cast<unsigned char>(character.front()) < 0x80) {
            take(character, asciiKept(character.front()));
            continue;
        }
        char32_t first = unicode::firstScalar(character);
        take(character, unicode::isLetter(first) || unicode::isNumber(first));
    }
    return out;
}

std::vector<std::string> comparisonWords(std::string_view normalized)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // The `<=` lets the word after the last space be taken. Empty pieces are skipped, so empty
    // input gives no words.
    while (start <= normalized.size()) {
        std::size_t end = normalized.find(' ', start);
        if (end == std::string_view::npos)
            end = normalized.size();
        if (end > start)
            words.emplace_back(normalized.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::size_t comparisonWordCount(std::string_view text)
{
    return comparisonWords(normalizedForComparison(text)).size();
}

std::string leadingWord(std::string_view text)
{
    std::string normalized = normalizedForComparison(text);
    // With no space, npos takes the whole string; empty text gives an empty word.
    return normalized.substr(0, normalized.find(' '));
}

std::string strippingSalutationLines(std::string_view text)
{
    auto lines = splitLines(text);
    std::size_t first = 0;
    std::size_t last = lines.size();
    // Drops leading lines that are blank or greetings, then trailing lines that are blank or
    // sign-offs. Lines are trimmed only for the test and are rejoined untrimmed with '\n'. When
    // every line goes, the result is empty.
    while (first < last) {
        std::string_view line = unicode::trimSpacesAndTabs(lines[first]);
        if (!line.empty() && !isSalutationLine(line, greetingWords()))
            break;
        ++first;
    }
    while (first < last) {
        std::string_view line = unicode::trimSpacesAndTabs(lines[last - 1]);
        if (!line.empty() && !isSalutationLine(line, signOffWords()))
            break;
        --last;
    }
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first)
            out += '\n';
        out += lines[i];
    }
    return out;
}

bool isPromptLeak(std::string_view output, std::string_view transcript, const Style& style,
                  const LanguageRecognizer& recognizer)
{
    std::string normalizedOutput = normalizedForComparison(output);
    // Normalised output under 12 graphemes, or a Style without a prompt profile, is never a leak.
    if (unicode::graphemeCount(normalizedOutput) < shortestLeak || !style.promptProfile)
        return false;
    auto surface = PolishPromptBuilder::surface(*style.promptProfile,
                                                PolishPromptBuilder::exampleLanguage(transcript, recognizer));
    std::string normalizedTranscript = normalizedForComparison(transcript);

    // Dictating one of the examples and getting its answer back is no leak.
    auto sameExample = std::ranges::find_if(surface.examples, [&](const PolishExample& example) {
        return normalizedForComparison(example.transcript) == normalizedTranscript;
    });
    // Salutation lines are stripped from the example's answer only when the Style allows them,
    // matching how polishVerdict strips the output it checks.
    if (sameExample != surface.examples.end()) {
        std::string answer = style.allows(StyleAllowance::greetingSignOff)
            ? strippingSalutationLines(sameExample->polished)
            : sameExample->polished;
        if (normalizedForComparison(answer) == normalizedOutput)
            return false;
    }

    // The corpus is the system text and every example joined by spaces.
    std::string corpus = surface.systemText;
    for (const PolishExample& example : surface.examples)
        corpus += " " + example.transcript + " " + example.polished;
    // Every take of a Style has the same prompt: its normal form is kept for the next check on this thread.
    thread_local std::string lastCorpus, lastNormalized;
    if (corpus != lastCorpus) {
        lastNormalized = normalizedForComparison(corpus);
        lastCorpus = std::move(corpus);
    }
    // A leak is output found inside the prompt's normal form but not inside the transcript's, so
    // text echoed from the dictation is not blamed on the prompt.
    return lastNormalized.find(normalizedOutput) != std::string::npos &&
        normalizedTranscript.find(normalizedOutput) == std::string::npos;
}

bool isAnsweredInstead(std::string_view output, std::string_view transcript, const Style& style)
{
    if (style.allows(StyleAllowance::shortenIdeas))
        return false;
    // A transcript with a question mark whose output has none counts as answered instead.
    return holdsQuestionMark(transcript) && !holdsQuestionMark(output);
}

std::optional<std::string> detectedLanguage(std::string_view text, const LanguageRecognizer& recognizer)
{
    auto hypothesis = recognizer.dominantLanguage(text);
    // No hypothesis, or one under 0.85 probability, means no language.
    if (!hypothesis || hypothesis->probability < languageConfidence)
        return std::nullopt;
    return hypothesis->language;
}

bool isWrongLanguage(std::string_view output, std::string_view transcript, const LanguageRecognizer& recognizer)
{
    // Both texts need at least 20 graphemes; an undetected language on either side is never wrong.
    if (unicode::graphemeCount(transcript) < shortestComparableText ||
        unicode::graphemeCount(output) < shortestComparableText)
        return false;
    auto outputLanguage = detectedLanguage(output, recognizer);
    auto transcriptLanguage = detectedLanguage(transcript, recognizer);
    return outputLanguage && transcriptLanguage && *outputLanguage != *transcriptLanguage;
}

bool lacksVocabOverlap(std::string_view output, std::string_view transcript)
{
    auto transcriptWords = comparisonWords(normalizedForComparison(transcript));
    std::unordered_set<std::string> known(transcriptWords.begin(), transcriptWords.end());
    auto outputWords = comparisonWords(normalizedForComparison(output));
    // `known` holds distinct transcript words and needs at least 5; output words count with
    // repeats and need at least 3. For example, 2 of 10 output words known gives 0.2, under the
    // 0.3 floor.
    if (known.size() < vocabularyTranscriptWords || outputWords.size() < vocabularyOutputWords)
        return false;
    auto shared = std::ranges::count_if(outputWords, [&](const std::string& word) { return known.contains(word); });
    return double(shared) / double(outputWords.size()) < vocabularyFloor;
}

std::set<std::string> numericWordSet(std::string_view text)
{
    std::set<std::string> numeric;
    for (std::string& word : comparisonWords(normalizedForComparison(text)))
        if (holdsNumber(word))
            numeric.insert(std::move(word));
    return numeric;
}

bool isBelowLengthFloor(std::string_view output, std::string_view transcript, const Style& style)
{
    std::size_t transcriptWords = comparisonWordCount(transcript);
    // Transcripts under 8 words skip the check. For example, 20 transcript words and 4 output
    // words give 0.2: that fails the 0.25 floor but passes the 0.15 floor of fewerWords.
    if (transcriptWords < lengthCheckWords)
        return false;
    double share = double(comparisonWordCount(output)) / double(transcriptWords);
    return share < (style.allows(StyleAllowance::fewerWords) ? fewerWordsLengthFloor : lengthFloor);
}

void PolishStreamResult::add(const PolishStreamEvent& event)
{
    // Token texts are appended in order, and a later stop or failure overwrites an earlier one.
    if (const auto* token = event.asToken())
        text += token->text;
    else if (const auto* stopped = event.asStopped())
        stopReason = stopped->reason;
    else if (const auto* failed = event.asFailed())
        error = failed->error;
    else if (event.isIncomplete())
        incomplete = true;
}

PolishOutcome polishVerdict(const PolishStreamResult& stream, std::string_view transcript, const Style& style,
                            const std::vector<std::string>& protectedTerms, const LanguageRecognizer& recognizer)
{
    // `output` is what an accepted polish returns; the checks below run on `checked`, which may
    // lack salutation lines.
    std::string cleaned = cleanPolishOutput(stream.text);
    std::string output(unicode::trimWhitespaceAndNewlines(restoreProtectedTerms(transcript, cleaned, protectedTerms)));
    auto fallBack = [&](PolishFallbackReason reason) {
        return PolishOutcome::fellBack(std::string(transcript), reason);
    };

    // The stream's own endings come first: error (its description kept), stop reason, incomplete,
    // then empty output.
    if (stream.error)
        return PolishOutcome::fellBack(std::string(transcript), PolishFallbackReason::engineUnavailable,
                                       stream.error->errorDescription());
    if (stream.stopReason)
        if (auto reason = stopReasonFallback(*stream.stopReason))
            return fallBack(*reason);
    if (stream.incomplete)
        return fallBack(PolishFallbackReason::incompleteStream);
    if (output.empty())
        return fallBack(PolishFallbackReason::emptyOutput);

    // Greeting and sign-off lines the Style allows are left out of the comparison, not the result.
    std::string checked = style.allows(StyleAllowance::greetingSignOff) ? strippingSalutationLines(output) : output;
    if (isPromptLeak(checked, transcript, style, recognizer))
        return fallBack(PolishFallbackReason::promptLeak);
    if (isAnsweredInstead(checked, transcript, style))
        return fallBack(PolishFallbackReason::answeredInstead);
    // Without translation, a different detected language or too little shared vocabulary fails.
    if (!style.allows(StyleAllowance::translate)) {
        if (isWrongLanguage(checked, transcript, recognizer))
            return fallBack(PolishFallbackReason::wrongLanguage);
        if (lacksVocabOverlap(checked, transcript))
            return fallBack(PolishFallbackReason::vocabOverlap);
    } else {
        // With translation, the same or undetected language plus little shared vocabulary means
        // the input was abandoned. So does a transcript with at least 2 numeric words when the
        // output shares none of them.
        if (!isWrongLanguage(checked, transcript, recognizer) && lacksVocabOverlap(checked, transcript))
            return fallBack(PolishFallbackReason::abandonedInput);
        auto transcriptNumbers = numericWordSet(transcript);
        if (transcriptNumbers.size() >= numericWordsNeeded && sharesNone(transcriptNumbers, numericWordSet(checked)))
            return fallBack(PolishFallbackReason::abandonedInput);
    }
    // The length floor applies only with a prompt profile and without shortenIdeas.
    if (style.promptProfile && !style.allows(StyleAllowance::shortenIdeas) &&
        isBelowLengthFloor(checked, transcript, style))
        return fallBack(PolishFallbackReason::lengthFloor);
    return PolishOutcome::accepted(std::move(output));
}

} // namespace parlane
