/*
 * Tests how PolishTiming turns one run's figures into a single space-separated summary line and
 * how it derives its rates. Values written with "~" are estimates from character counts, and those
 * with "=" are measured. Absent figures print as "-", and the prompt-token, prefix and draft keys
 * are left out entirely when their figures are missing.
 */
#include "polish/PolishTiming.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

PolishTiming exampleRecord()
{
    PolishTiming t;
    t.engine = PolishTiming::Engine::local;
    t.modelID = "qwen3-4b-q4km";
    t.loadState = PolishTiming::LoadState::warm;
    t.loadSeconds = 0;
    t.promptChars = 1700;
    t.inputChars = 100;
    t.prefillSeconds = 0.21;
    t.timeToFirstTokenSeconds = 0.25;
    t.decodeSeconds = 1.8;
    t.outputTokens = 64;
    t.draftedTokens = 40;
    t.acceptedDraftTokens = 30;
    t.promptTokens = 480;
    t.prefixCache = PolishPrefixCache::Outcome::hit;
    t.reusedPrefixTokens = 455;
    t.generationSeconds = 2.05;
    t.polishSeconds = 2.1;
    t.ending = PolishTiming::Ending::finished();
    return t;
}

TEST(PolishTiming, FullRecordGivesTheWholeLine)
{
    // prefixTok~400 is (1700 - 100) / 4 characters and inputTok~25 is 100 / 4. decodeTok/s=35.0 is
    // (64 - 1) / 1.8, which leaves out the first token. accept=75.0% is 30 accepted of 40 drafted.
    EXPECT_EQ(exampleRecord().summaryLine(),
              "engine=local model=qwen3-4b-q4km load=warm:0.000s prefixTok~400 inputTok~25 prefill=0.210s "
              "prefillTok/s~119.0 ttft=0.250s decode=1.800s outTok=64 decodeTok/s=35.0 generation=2.050s "
              "polish=2.100s promptTok=480 prefix=hit reusedTok=455 drafted=40 accepted=30 accept=75.0% "
              "ending=finished");
}

TEST(PolishTiming, MissingFiguresGivePlaceholdersAndNoOptionalKeys)
{
    auto t = exampleRecord();
    t.modelID.reset();
    t.prefillSeconds.reset();
    t.timeToFirstTokenSeconds.reset();
    t.promptTokens.reset();
    t.prefixCache.reset();
    t.reusedPrefixTokens.reset();
    t.draftedTokens.reset();
    t.acceptedDraftTokens.reset();
    t.outputTokens = 1;
    t.outputTokensAreEstimated = true;
    t.engine = PolishTiming::Engine::apple;
    // A stopped ending prints its reason's qualified name, and the stopToText key appears only
    // because it is set here.
    t.ending = PolishTiming::Ending::stopped(PolishStopReason::timedOut);
    t.stopToTextSeconds = 3.5;
    EXPECT_EQ(t.summaryLine(),
              "engine=apple model=- load=warm:0.000s prefixTok~400 inputTok~25 prefill=-s prefillTok/s~- ttft=-s "
              "decode=1.800s outTok~1 decodeTok/s=- generation=2.050s polish=2.100s stopToText=3.500s "
              "ending=stopped(Parlane.PolishStopReason.timedOut)");
}

TEST(PolishTiming, PrefillRateAndDraftAcceptanceEdges)
{
    auto t = exampleRecord();
    t.promptTokens.reset(); // estimated from characters: 400 + 25
    // With promptTokens unknown, the rate uses the estimated 425 tokens even though 455 were
    // reused.
    EXPECT_DOUBLE_EQ(*t.prefillTokensPerSecond(), 425 / 0.21);
    t.prefillSeconds = 0;
    // A zero prefill time gives no rate at all rather than dividing by zero.
    EXPECT_FALSE(t.prefillTokensPerSecond());

    t = exampleRecord();
    t.draftedTokens = 0;
    t.acceptedDraftTokens.reset();
    t.prefixCache = PolishPrefixCache::Outcome::off;
    t.reusedPrefixTokens.reset();
    const auto line = t.summaryLine();
    // With no drafts the draft keys still print, with accepted as 0 and the percentage as a dash.
    EXPECT_NE(line.find(" prefix=off reusedTok=0 drafted=0 accepted=0 accept=-% "), std::string::npos) << line;
}

} // namespace
} // namespace parlane
