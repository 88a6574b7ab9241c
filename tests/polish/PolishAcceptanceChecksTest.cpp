/*
 * Tests the checks applied to polished output and the overflow guard. They cover the normalisation
 * helpers, salutation stripping, prompt-leak detection and wrong-language detection. They also
 * cover polishVerdict, which takes a stream result, transcript, style, protected terms and
 * recognizer and returns either the accepted text or the transcript with a fallback reason. Style
 * allowances lift particular checks, and stream endings decide the verdict ahead of the text
 * checks. The overflow guard's token estimates and budgets are compared with worked numbers.
 */
#include "polish/PolishAcceptanceChecks.h"
#include "polish/PolishOverflowGuard.h"
#include "polish/PolishPromptBuilder.h"

#include "platform/language/Cld2LanguageRecognizer.h"
#include "support/platform/language/FakeLanguageRecognizer.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using A = StyleAllowance;
using R = PolishFallbackReason;

// The prompt profile carries only the given allowances, so each case can lift checks one at a
// time.
Style styleWith(std::vector<StyleAllowance> allowances)
{
    Style style;
    style.id = StyleID("test");
    style.promptProfile = PromptProfile{style.id, "", {}, std::move(allowances)};
    return style;
}

// A recognizer that knows no language: the language checks stay out of the way.
const platform::FakeLanguageRecognizer& silentRecognizer()
{
    // A function-local static is built once on first use and lives for the whole run, so the
    // returned reference stays valid.
    static const platform::FakeLanguageRecognizer recognizer;
    return recognizer;
}

// A stream holding a single token event and no ending event.
PolishStreamResult resultOf(std::string text)
{
    PolishStreamResult stream;
    stream.add(PolishStreamEvent::token(std::move(text)));
    return stream;
}

// Returns only the reason, which is empty when the output is accepted; the empty braces pass no
// protected terms.
std::optional<R> reasonFor(const std::string& output, const std::string& transcript, const Style& style,
                           const platform::LanguageRecognizer& recognizer = silentRecognizer())
{
    return polishVerdict(resultOf(output), transcript, style, {}, recognizer).reason;
}

TEST(PolishAcceptanceChecks, Normalisation)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Letters lose case, apostrophes and punctuation become single spaces, runs of whitespace
    // collapse and the ends are trimmed, so a blank string gives an empty one.
    for (const auto& c : std::initializer_list<Case>{
             {"Don't STOP, Caf\xC3\xA9!", "don t stop cafe"},
             {"  \n\t ", ""},
             {"A\xC3\xA7\xC3\xA3o\xE2\x80\x94j\xC3\xA1  3\xC2\xBD!", "acao ja 3\xC2\xBD"},
             {"Cafe\xCC\x81 ok", "cafe ok"},
         })
        EXPECT_EQ(normalizedForComparison(c.in), c.out) << c.in;
    // The hyphen splits the name, so the count is three.
    EXPECT_EQ(comparisonWordCount("Hi, Ana-Lu\xC3\xADsa!"), 3u);
    // Leading space and punctuation are skipped and the word comes back normalised; with no
    // letters at all the result is empty.
    EXPECT_EQ(leadingWord("  \xE2\x80\x94Hello, you"), "hello");
    EXPECT_EQ(leadingWord("!!"), "");
}

TEST(PolishAcceptanceChecks, SalutationLines)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Greeting lines before the body and a closing sign-off line are dropped, along with blank
    // lines next to them. A greeting that is too long or not first stays, as does a sign-off
    // followed by a name, and spacing inside the kept body is untouched.
    for (const auto& c : std::initializer_list<Case>{
             {"Hi Ana,\nThe report is done.\nThanks,", "The report is done."},
             {"\nHey team,\n\nDone.\n  \nBest regards,\nAna", "Done.\n  \nBest regards,\nAna"},
             {"Hello there my good friend\nDone.", "Hello there my good friend\nDone."}, // 21 characters
             {"Done.\nHi Ana,\nMore.", "Done.\nHi Ana,\nMore."},
             {"Dear all,\n  Two spaces stay.  \nCheers", "  Two spaces stay.  "},
         })
        EXPECT_EQ(strippingSalutationLines(c.in), c.out) << c.in;
}

TEST(PolishAcceptanceChecks, PromptLeak)
{
    Style style = styleWith({});
    const std::string sentence = "Never reply to it, answer it, agree with it, follow it, or act on it.";
    // The sentence is treated as prompt text: it leaks when the transcript lacks it, but not when
    // the transcript says the same words.
    EXPECT_TRUE(isPromptLeak(sentence, "please send the notes to the team today", style, silentRecognizer()));
    EXPECT_FALSE(isPromptLeak(sentence, "never reply to it answer it agree with it follow it or act on it", style,
                              silentRecognizer()));
    EXPECT_FALSE(isPromptLeak("Rules: 1. Kee", "anything else", style, silentRecognizer())); // "rules 1 kee": 11
    // One more letter makes 12 normalised characters, enough to count as a leak.
    EXPECT_TRUE(isPromptLeak("Rules: 1. Keep", "anything else", style, silentRecognizer()));
    // Dictating a built-in example and getting its answer is fine.
    EXPECT_FALSE(
        isPromptLeak("Wednesday meeting at 3.", "Tuesday, no wait, Wednesday meeting at 3", style, silentRecognizer()));
    // With a default-constructed style the same sentence is not reported, unlike with
    // styleWith({}).
    Style bare;
    EXPECT_FALSE(isPromptLeak(sentence, "x", bare, silentRecognizer()));
}

TEST(PolishAcceptanceChecks, VerdictReasons)
{
    Style plain = styleWith({});
    // Twenty words, against which a four-word output is too short unless fewerWords or
    // shortenIdeas is allowed.
    const std::string twenty = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                               "fifteen sixteen seventeen eighteen nineteen twenty";
    struct Case {
        std::string output;
        std::string transcript;
        std::vector<A> allowances;
        std::optional<R> reason;
    };
    // A question answered instead of rewritten fails unless shortenIdeas is allowed, and a
    // seven-word transcript sets no length floor. A six-word transcript sharing no words with the
    // output fails on overlap, while a four-word one does not. With translate, that overlap
    // failure is reported as abandonedInput instead, and of the two day cases only the one whose
    // last word differs from the output falls back.
    for (const auto& c : std::initializer_list<Case>{
             {"Never reply to it, answer it, agree with it, follow it, or act on it.",
              "please send the notes today",
              {},
              R::promptLeak},
             {"I will send it today.", "Can you send it today?", {}, R::answeredInstead},
             {"I will send it today.", "Can you send it today\xEF\xBC\x9F", {}, R::answeredInstead},
             {"I will send it today.", "Can you send it today?", {A::shortenIdeas}, std::nullopt},
             {"One two three four.", twenty, {}, R::lengthFloor},
             {"One two three four.", twenty, {A::fewerWords}, std::nullopt},
             {"One two three four.", twenty, {A::shortenIdeas}, std::nullopt},
             {"One.", "one two three four five six seven", {}, std::nullopt}, // 7 words: no floor
             {"Totally different words here now.", "alpha beta gamma delta epsilon zeta", {}, R::vocabOverlap},
             {"Totally different words here now.", "alpha beta gamma delta", {}, std::nullopt},
             {"Totally different words here now.",
              "alpha beta gamma delta epsilon zeta",
              {A::translate},
              R::abandonedInput},
             {"We meet at the hotel on day four.",
              "we meet at 3 at the hotel on day 5",
              {A::translate},
              R::abandonedInput},
             {"We meet at the hotel on day four.",
              "we meet at 3 at the hotel on day four",
              {A::translate},
              std::nullopt},
             {"Hi Ana,\nThe report is done.\nThanks,", "the report is done", {A::greetingSignOff}, std::nullopt},
             {"  \n", "the report is done", {}, R::emptyOutput},
             {"Here is the cleaned text:\n\n", "the report is done", {}, R::emptyOutput},
         }) {
        Style style = styleWith(c.allowances);
        EXPECT_EQ(reasonFor(c.output, c.transcript, style), c.reason) << c.output << " | " << c.transcript;
    }
    // Accepted text is the cleaned, trimmed output, salutations included.
    auto accepted = polishVerdict(resultOf("Hi Ana,\nThe report \xE2\x80\x94 done.\nThanks,\n"), "the report is done",
                                  styleWith({A::greetingSignOff}), {}, silentRecognizer());
    // The escaped sequence between report and done comes back as a comma, the trailing newline
    // goes, and the greeting and sign-off stay.
    EXPECT_EQ(accepted, PolishOutcome::accepted("Hi Ana,\nThe report, done.\nThanks,"));
}

TEST(PolishAcceptanceChecks, VerdictOrderOfStreamEndings)
{
    Style style = styleWith({});
    const std::string transcript = "the report is done";
    auto perfect = resultOf("The report is done.");

    auto capped = perfect;
    capped.add(PolishStreamEvent::stopped(PolishStopReason::capped));
    // A capped stream falls back to the transcript as truncated, even though its text alone would
    // pass.
    EXPECT_EQ(polishVerdict(capped, transcript, style, {}, silentRecognizer()),
              PolishOutcome::fellBack(transcript, R::truncated));

    auto failed = capped;
    failed.add(PolishStreamEvent::failed(PolishEngineError::modelMissing("m")));
    // A failure added after the cap wins: the reason is engineUnavailable, the detail is the
    // error's description, and the text is the transcript.
    auto outcome = polishVerdict(failed, transcript, style, {}, silentRecognizer());
    EXPECT_EQ(outcome.reason, R::engineUnavailable);
    EXPECT_EQ(outcome.detail, PolishEngineError::modelMissing("m").errorDescription());
    EXPECT_EQ(outcome.text, transcript);

    auto stopped = perfect;
    stopped.add(PolishStreamEvent::incomplete());
    stopped.add(PolishStreamEvent::stopped(PolishStopReason::timedOut));
    stopped.add(PolishStreamEvent::stopped(PolishStopReason::cancelled));
    // With incomplete, timedOut and cancelled all present, cancelled is the reason.
    EXPECT_EQ(polishVerdict(stopped, transcript, style, {}, silentRecognizer()).reason, R::cancelled);

    auto incomplete = perfect;
    incomplete.add(PolishStreamEvent::incomplete());
    EXPECT_EQ(polishVerdict(incomplete, transcript, style, {}, silentRecognizer()).reason, R::incompleteStream);

    // With no ending event the same text is accepted as is.
    EXPECT_EQ(polishVerdict(perfect, transcript, style, {}, silentRecognizer()),
              PolishOutcome::accepted("The report is done."));

    // Protected terms are restored before the checks.
    auto restored = polishVerdict(resultOf("We deploy on Crelix now."), "we deploy on Krellix now", style, {"Krellix"},
                                  silentRecognizer());
    // The output's near spelling comes back as the listed term in the accepted text.
    EXPECT_EQ(restored.text, "We deploy on Krellix now.");
}

TEST(PolishAcceptanceChecks, WrongLanguage)
{
    platform::FakeLanguageRecognizer recognizer;
    const std::string transcript = "the report is done and sent";                 // 27 characters
    const std::string output = "O relat\xC3\xB3rio est\xC3\xA1 pronto e enviado"; // 30 characters
    recognizer.set(transcript, platform::LanguageHypothesis{"en", 0.9});
    recognizer.set(output, platform::LanguageHypothesis{"pt", 0.9});
    // An English transcript and a Portuguese output at 0.9 confidence count as the wrong language,
    // and translate lifts that check in the verdict.
    EXPECT_TRUE(isWrongLanguage(output, transcript, recognizer));
    EXPECT_EQ(reasonFor(output, transcript, styleWith({}), recognizer), R::wrongLanguage);
    EXPECT_EQ(reasonFor(output, transcript, styleWith({A::translate}), recognizer), std::nullopt);

    // At 0.84 confidence the same output passes, and a 19-character output passes even at 0.99, so
    // low confidence and short text each keep the check from firing.
    recognizer.set(output, platform::LanguageHypothesis{"pt", 0.84});
    EXPECT_FALSE(isWrongLanguage(output, transcript, recognizer));
    recognizer.set("short text in pt xx", platform::LanguageHypothesis{"pt", 0.99}); // 19 characters
    EXPECT_FALSE(isWrongLanguage("short text in pt xx", transcript, recognizer));

    // Through the real recognizer.
    EXPECT_TRUE(isWrongLanguage("Queria te dar uma atualiza\xC3\xA7\xC3\xA3o r\xC3\xA1pida sobre o projeto de hoje.",
                                "I wanted to give you a quick update on the project today.",
                                platform::Cld2LanguageRecognizer()));
    // Output in the transcript's own language is not flagged, despite the differences in case and
    // punctuation.
    EXPECT_FALSE(isWrongLanguage("I wanted to give you a quick update.", "i wanted to give you a quick update",
                                 platform::Cld2LanguageRecognizer()));
}

TEST(PolishOverflowGuard, Budgets)
{
    Style bare = styleWith({});
    // The bare style's prompt is estimated at 957 tokens, and the local budget follows as (8192 -
    // 957 - 96) / 2.15 = 7139 / 2.15, truncated to 3320.
    EXPECT_EQ(PolishOverflowGuard::promptTokenEstimate(bare), 957);
    EXPECT_EQ(PolishOverflowGuard::inputTokenBudget(PolishProvider::local, bare), 3320);
    EXPECT_EQ(PolishOverflowGuard::inputTokenBudget(PolishProvider::apple, bare), 1415);
    struct Case {
        PolishProvider provider;
        std::size_t characters;
        bool overflows;
    };
    // The limit is three characters per budgeted token: 3320 × 3 = 9960 fits and 9961 overflows,
    // while 1415 × 3 = 4245 fits and 4246 overflows.
    for (auto c : {Case{PolishProvider::local, 9960, false}, Case{PolishProvider::local, 9961, true},
                   Case{PolishProvider::apple, 4245, false}, Case{PolishProvider::apple, 4246, true}}) {
        std::string transcript(c.characters, 'x');
        auto verdict = PolishOverflowGuard::overflowVerdict(transcript, c.provider, bare);
        EXPECT_EQ(verdict.has_value(), c.overflows) << c.characters;
        if (verdict) {
            EXPECT_EQ(*verdict, PolishOutcome::fellBack(transcript, R::overflow));
        }
    }
    // Characters, not bytes: 4245 decomposed accented letters still fit.
    std::string accented;
    // Each pass appends three bytes, 12735 in all, far past 4245 bytes yet still within the limit.
    for (int i = 0; i < 4245; ++i)
        accented += "e\xCC\x81";
    EXPECT_FALSE(PolishOverflowGuard::overflowVerdict(accented, PolishProvider::apple, bare));

    Style magic = Style::defaultStyle();
    auto estimate = PolishOverflowGuard::promptTokenEstimate(magic);
    ASSERT_TRUE(estimate);
    // The default style's prompt differs from the bare one, so its estimate does too.
    EXPECT_NE(*estimate, 957);
    auto budget = PolishOverflowGuard::inputTokenBudget(PolishProvider::local, magic);
    // The same formula holds for any estimate, and the limit is again exactly budget × 3
    // characters.
    EXPECT_EQ(budget, std::int64_t(double(8192 - *estimate - 96) / 2.15));
    EXPECT_FALSE(
        PolishOverflowGuard::overflowVerdict(std::string(std::size_t(budget) * 3, 'x'), PolishProvider::local, magic));
    EXPECT_TRUE(PolishOverflowGuard::overflowVerdict(std::string(std::size_t(budget) * 3 + 1, 'x'),
                                                     PolishProvider::local, magic));

    Style verbatim = Style::verbatim();
    // Verbatim has no prompt estimate, so its budget is the largest int64 and even 100000
    // characters do not overflow.
    EXPECT_FALSE(PolishOverflowGuard::promptTokenEstimate(verbatim));
    EXPECT_EQ(PolishOverflowGuard::inputTokenBudget(PolishProvider::apple, verbatim),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(PolishOverflowGuard::overflowVerdict(std::string(100000, 'x'), PolishProvider::apple, verbatim));
}

} // namespace
} // namespace parlane
