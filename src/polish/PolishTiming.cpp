/*
 * Turns a run's figures into the timing log's single line of key=value fields, deriving token
 * estimates and rates where the figures allow. Absent optional figures print a dash. The
 * prompt-token, prefix-cache, drafting and stop-to-text fields appear only when they are set.
 */
#include "polish/PolishTiming.h"

#include <fmt/format.h>

#include <algorithm>

namespace parlane {
namespace {

// Roughly four characters per token.
int estimatedTokens(int characters)
{
    // Rounds up and clamps negatives: 10 characters give 3 tokens, -5 give 0.
    return (std::max(0, characters) + 3) / 4;
}

std::string seconds(std::optional<double> value)
{
    return value ? fmt::format("{:.3f}s", *value) : std::string("-s");
}

std::string_view stopReasonName(PolishStopReason reason)
{
    switch (reason) {
    case PolishStopReason::capped: return "capped";
    case PolishStopReason::timedOut: return "timedOut";
    // The cancelled case falls through to the return after the switch, so a value outside the enum
    // also gets a name.
    case PolishStopReason::cancelled: break;
    }
    return "cancelled";
}

std::string endingText(const PolishTiming::Ending& ending)
{
    using Kind = PolishTiming::Ending::Kind;
    switch (ending.kind) {
    case Kind::stopped: return fmt::format("stopped(Parlane.PolishStopReason.{})", stopReasonName(ending.reason));
    case Kind::finished: return "finished";
    case Kind::incomplete: return "incomplete";
    case Kind::failed: break;
    }
    return "failed";
}

} // namespace

std::optional<double> PolishTiming::prefillTokensPerSecond() const
{
    if (!prefillSeconds)
        return std::nullopt;
    // Exact counts leave out the reused prefix: 500 prompt tokens with 420 reused over 0.2 s give
    // 400 per second. Otherwise prefix and transcript are estimated separately, each rounded up.
    const int tokens = promptTokens ? *promptTokens - reusedPrefixTokens.value_or(0)
                                    : estimatedTokens(promptChars - inputChars) + estimatedTokens(inputChars);
    // A fully reused prompt or a non-positive prefill time gives no rate.
    if (tokens <= 0 || *prefillSeconds <= 0)
        return std::nullopt;
    return tokens / *prefillSeconds;
}

std::string PolishTiming::summaryLine() const
{
    std::string line =
        fmt::format("engine={} model={} load={}:{:.3f}s prefixTok~{} inputTok~{} prefill={}", toRaw(engine),
                    modelID.value_or("-"), toRaw(loadState), loadSeconds, estimatedTokens(promptChars - inputChars),
                    estimatedTokens(inputChars), seconds(prefillSeconds));
    const auto prefillRate = prefillTokensPerSecond();
    line += prefillRate ? fmt::format(" prefillTok/s~{:.1f}", *prefillRate) : std::string(" prefillTok/s~-");
    line += fmt::format(" ttft={} decode={:.3f}s outTok{}{}", seconds(timeToFirstTokenSeconds), decodeSeconds,
                        outputTokensAreEstimated ? "~" : "=", outputTokens);
    // The first piece lies outside decodeSeconds, so the rate counts one token fewer: 41 tokens
    // over 2 s give 20.0. Fewer than two tokens print a dash.
    line += outputTokens - 1 >= 1 && decodeSeconds > 0
        ? fmt::format(" decodeTok/s={:.1f}", (outputTokens - 1) / decodeSeconds)
        : std::string(" decodeTok/s=-");
    line += fmt::format(" generation={:.3f}s polish={:.3f}s", generationSeconds, polishSeconds);
    if (promptTokens)
        line += fmt::format(" promptTok={}", *promptTokens);
    if (prefixCache)
        line += fmt::format(" prefix={} reusedTok={}", toRaw(*prefixCache), reusedPrefixTokens.value_or(0));
    if (draftedTokens) {
        line += fmt::format(" drafted={} accepted={} accept=", *draftedTokens, acceptedDraftTokens.value_or(0));
        // 35 accepted of 50 drafted print 70.0%.
        line += acceptedDraftTokens && *draftedTokens >= 1
            ? fmt::format("{:.1f}%", double(*acceptedDraftTokens) / *draftedTokens * 100)
            : std::string("-%");
    }
    if (stopToTextSeconds)
        line += fmt::format(" stopToText={:.3f}s", *stopToTextSeconds);
    line += " ending=" + endingText(ending);
    return line;
}

} // namespace parlane
