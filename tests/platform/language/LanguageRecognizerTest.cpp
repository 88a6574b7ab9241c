/*
 * Checks the recognizer used as a LanguageRecognizer. A long, clear paragraph reaches 0.85, while
 * short, empty, numeric or malformed text stays below it. A short phrase may still name its
 * language at 0.6 or more. The file also pins the static mapping from a percent, a reliability
 * flag and a byte count to a probability, and the fake recognizer's per-text answers and its
 * fallback.
 */
#include "platform/language/Cld2LanguageRecognizer.h"
#include "support/platform/language/FakeLanguageRecognizer.h"

#include <gtest/gtest.h>

namespace parlane::platform {
namespace {

TEST(Cld2LanguageRecognizer, ClearParagraphIsConfident)
{
    auto pt = Cld2LanguageRecognizer().dominantLanguage(
        "Queria te dar uma atualização rápida sobre o projeto. A fase de design terminou, e o time aprovou "
        "ontem. A próxima coisa é começar a construção.");
    ASSERT_TRUE(pt);
    EXPECT_EQ(pt->language, LanguageRecognizer::portuguese);
    EXPECT_GE(pt->probability, 0.85);

    auto en = Cld2LanguageRecognizer().dominantLanguage(
        "I think we should ship on Friday if the tests pass. Does that work for you?");
    ASSERT_TRUE(en);
    EXPECT_EQ(en->language, LanguageRecognizer::english);
    EXPECT_GE(en->probability, 0.85);
}

TEST(Cld2LanguageRecognizer, TextsWithoutLanguageStayBelowThresholds)
{
    // Each of these texts must get either no answer or one below 0.85, so the empty and malformed
    // inputs are held to the same bar as the one-word ones.
    for (const char* text : {"ok", "yes", "", "12345 678", "\xC3\x28 broken utf8 \xFF"}) {
        auto answer = Cld2LanguageRecognizer().dominantLanguage(text);
        EXPECT_TRUE(!answer || answer->probability < 0.85) << text;
    }
    // A short phrase may pick a language but cannot decide that two texts differ.
    auto shortPt = Cld2LanguageRecognizer().dominantLanguage("o voo sai às sete");
    ASSERT_TRUE(shortPt);
    EXPECT_EQ(shortPt->language, LanguageRecognizer::portuguese);
    EXPECT_GE(shortPt->probability, 0.6);
    EXPECT_LT(shortPt->probability, 0.85);
}

TEST(Cld2LanguageRecognizer, ProbabilityMapping)
{
    struct Case {
        int percent;
        bool reliable;
        int bytes;
        double expected;
    };
    // The cases fit percent/100, halved when not reliable and lowered under 32 bytes. For example,
    // 16 bytes gives 0.75, and 0 bytes turns 95 percent into 0.475, while 32 bytes or more keeps
    // the full value.
    for (auto c : {Case{100, true, 64, 1.0}, Case{100, true, 32, 1.0}, Case{100, true, 16, 0.75},
                   Case{100, false, 200, 0.5}, Case{60, true, 100, 0.6}, Case{95, true, 0, 0.475}})
        EXPECT_DOUBLE_EQ(Cld2LanguageRecognizer::probability(c.percent, c.reliable, c.bytes), c.expected);
}

TEST(FakeLanguageRecognizer, AnswersPerTextThenFallback)
{
    FakeLanguageRecognizer fake;
    fake.set("hola", LanguageHypothesis{"es", 0.9});
    // Until a fallback is set, a text with no answer of its own gets none.
    EXPECT_FALSE(fake.dominantLanguage("other"));
    fake.setFallback(LanguageHypothesis{"en", 0.99});
    EXPECT_EQ(fake.dominantLanguage("hola"), (LanguageHypothesis{"es", 0.9}));
    EXPECT_EQ(fake.dominantLanguage("other")->language, "en");
}

} // namespace
} // namespace parlane::platform
