#pragma once
// The figures of one polish run, written as one line by the timing log.

#include "model/RawEnum.h"
#include "polish/PolishPrefixCache.h"
#include "polish/PolishStopReason.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace parlane {

struct PolishTiming {
    enum class Engine { local, apple };
    // How the model was found when the run started.
    enum class LoadState { warm, cold, joinedPrewarm, notApplicable };

    struct Ending {
        enum class Kind { stopped, finished, incomplete, failed };
        Kind kind = Kind::finished;
        PolishStopReason reason = PolishStopReason::cancelled; // meaningful for `stopped` only

        static Ending stopped(PolishStopReason reason) { return {Kind::stopped, reason}; }
        static Ending finished() { return {Kind::finished}; }
        static Ending incomplete() { return {Kind::incomplete}; }
        static Ending failed() { return {Kind::failed}; }
        friend bool operator==(const Ending& a, const Ending& b)
        {
            return a.kind == b.kind && (a.kind != Kind::stopped || a.reason == b.reason);
        }
    };

    Engine engine = Engine::local;
    std::optional<std::string> modelID;
    LoadState loadState = LoadState::notApplicable;
    double loadSeconds = 0;
    int promptChars = 0;
    int inputChars = 0; // characters of the transcript part of the prompt
    std::optional<double> prefillSeconds;
    std::optional<double> timeToFirstTokenSeconds;
    double decodeSeconds = 0; // after the first piece
    int outputTokens = 0;
    bool outputTokensAreEstimated = false; // outputTokens counts pieces
    std::optional<int> draftedTokens;
    std::optional<int> acceptedDraftTokens;
    std::optional<int> promptTokens;
    std::optional<PolishPrefixCache::Outcome> prefixCache;
    std::optional<int> reusedPrefixTokens;
    double generationSeconds = 0;
    double polishSeconds = 0;
    Ending ending;
    std::optional<double> stopToTextSeconds; // filled by the log, never by an engine

    friend bool operator==(const PolishTiming&, const PolishTiming&) = default;

    // The one-line summary the timing log writes.
    std::string summaryLine() const;
    // Prompt tokens decoded per second of prefill, when measurable.
    std::optional<double> prefillTokensPerSecond() const;
};

template <>
struct RawEnumTraits<PolishTiming::Engine> {
    static constexpr std::array<std::string_view, 2> raw{"local", "apple"};
};

template <>
struct RawEnumTraits<PolishTiming::LoadState> {
    static constexpr std::array<std::string_view, 4> raw{"warm", "cold", "joinedPrewarm", "notApplicable"};
};

} // namespace parlane
