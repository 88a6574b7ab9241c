#pragma once
// Runs a local GGUF model on llama.cpp for the polish engine: drafts tokens by prompt lookup in the transcript
// and verifies a whole draft in one decode call, and keeps the prompt prefix's key-value state between runs.

#include "polish/LlamaError.h"
#include "polish/LocalModelParameters.h"
#include "polish/PolishPrefixCache.h"
#include "polish/PromptLookup.h"
#include "polish/Utf8PieceJoiner.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

class LlamaSession;

class SpeculativeLlamaEngine : public std::enable_shared_from_this<SpeculativeLlamaEngine> {
public:
    using EngineError = LlamaError;

    struct Stats {
        int promptTokens = 0;
        PolishPrefixCache::Outcome prefixCache = PolishPrefixCache::Outcome::off;
        int reusedPrefixTokens = 0;
        int generatedTokens = 0;
        int passes = 0;         // verification decode calls
        int draftedTokens = 0;  // draft tokens put into verification
        int acceptedTokens = 0; // draft tokens accepted

        friend bool operator==(const Stats&, const Stats&) = default;
    };

    // How tokens are produced: with lookup settings, speculatively; without, one token per decode call.
    struct Decoding {
        std::optional<PromptLookup::Settings> lookup;

        static Decoding greedy() { return {}; }
        static Decoding speculative(const PromptLookup::Settings& settings) { return {settings}; }
        friend bool operator==(const Decoding&, const Decoding&) = default;
    };

    class Run;

    // Loads the model; throws EngineError (modelLoadFailed naming the file, or contextFailed).
    static std::shared_ptr<SpeculativeLlamaEngine> create(const std::filesystem::path& file,
                                                          const LocalModelParameters& parameters);
    ~SpeculativeLlamaEngine();

    // Decodes the prompt (reusing the held prefix when the request matches it) and returns the run, whose
    // stats already hold the prompt and prefix figures. Throws EngineError (contextFailed, promptTooLong,
    // decodeFailed), std::system_error when the decode thread cannot start (LlamaSession), or
    // platform::CancellationError when `stop` is requested before the prompt is decoded
    // (within the batch being decoded; the held prefix is then dropped). A newer start makes every older
    // run stale: it ends at its next step. Blocks for the whole prompt, as a run's `next` blocks for a step: the main
    // thread calls both on a worker (LocalPolishModel, through the polish run).
    std::unique_ptr<Run> start(std::string_view prompt, std::string_view lookupText, const Decoding& decoding,
                               const std::optional<PolishPrefixCache::Request>& request, std::stop_token stop = {});

    // The prefix whose state the context holds now.
    std::optional<PolishPrefixCache::Entry> prefixEntry() const;

private:
    explicit SpeculativeLlamaEngine(std::unique_ptr<LlamaSession> session);

    std::unique_ptr<LlamaSession> session_;
    std::optional<PolishPrefixCache::Entry> prefixEntry_; // guarded by the session's mutex
};

// One generation: a sequence of text pieces, one per generated token (only whole UTF-8 characters, so possibly
// empty), and possibly a last one when generation ends. Iterated by one caller at a time.
class SpeculativeLlamaEngine::Run {
public:
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The next piece, or nothing at the end. A stop request ends the run at once, also during the step's
    // decode. Throws EngineError (decodeFailed) or std::system_error (the decode thread cannot start) when a step
    // fails; the run has then ended.
    std::optional<std::string> next(std::stop_token stop = {});
    const Stats& stats() const { return stats_; }

private:
    friend class SpeculativeLlamaEngine;
    Run(std::shared_ptr<SpeculativeLlamaEngine> engine, Decoding decoding, std::vector<int32_t> source, Stats stats,
        int32_t past, uint64_t generation, std::optional<int> keep);

    void step(const std::stop_token& stop);
    void accept(const std::vector<int32_t>& tokens);
    void end();

    std::shared_ptr<SpeculativeLlamaEngine> engine_;
    Decoding decoding_;
    std::vector<int32_t> source_;
    Stats stats_;
    std::vector<int32_t> written_;
    std::optional<int32_t> pending_;
    int32_t past_;
    size_t cursor_ = 0;
    std::vector<std::string> ready_;
    size_t readyIndex_ = 0;
    bool finished_ = false;
    Utf8PieceJoiner partial_;
    uint64_t generation_;
    std::optional<int> keep_;
    bool ended_ = false;
    std::vector<int32_t> accepted_; // reused by every step
    std::string bytes_;             // reused by every step
};

} // namespace parlane
