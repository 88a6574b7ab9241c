#include "polish/LocalPolishRun.h"

#include "catalog/ModelRegistry.h"
#include "platform/async/CancellationError.h"
#include "platform/async/Worker.h"
#include "platform/base/DomainError.h"
#include "platform/language/UnicodeText.h"
#include "platform/log/TaggedLine.h"
#include "polish/PolishError.h"
#include "polish/PolishOutputFilter.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/PolishRunEnding.h"
#include "polish/PolishServiceState.h"
#include "polish/PolishTextCleaners.h"
#include "polish/WorkerFeed.h"

#include <algorithm>
#include <array>

namespace parlane {

namespace unicode = platform::unicode;

namespace {

constexpr std::string_view openThink = "<think>";
constexpr std::string_view closeThink = "</think>";
constexpr std::string_view markerOpen = "<|";
constexpr std::string_view markerClose = "|>";
// Characters held back at the end of the pending text while no marker or think block is open.
constexpr std::size_t heldCharacters = 14;

std::size_t characterCount(std::string_view text)
{
    if (unicode::isAscii(text) && text.find('\r') == std::string_view::npos)
        return text.size();
    return unicode::graphemeCount(text);
}

// The byte offset where the last `keep` characters of `text` begin (0 when it has no more than that).
std::size_t tailStart(std::string_view text, std::size_t keep)
{
    if (unicode::isAscii(text) && text.find('\r') == std::string_view::npos)
        return text.size() > keep ? text.size() - keep : 0;
    const auto characters = unicode::graphemes(text);
    if (characters.size() <= keep)
        return 0;
    return std::size_t(characters[characters.size() - keep].data() - text.data());
}

// The offset of the first white-space or line-break character at or after `from`, or npos.
std::size_t findWhitespace(std::string_view text, std::size_t from)
{
    std::size_t at = from;
    while (at < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        if (byte < 0x80) {
            if (unicode::isWhitespaceOrNewline(byte))
                return at;
        } else {
            length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (unicode::isWhitespaceOrNewline(unicode::firstScalar(text.substr(at, length))))
                return at;
        }
        at += length;
    }
    return std::string_view::npos;
}

// The text the model has sent and the run has not emitted yet, cut into what goes out now and what waits.
class PieceSegmenter {
public:
    // Appends a piece and hands every text that may go out now to `emit`, in order.
    template <typename Emit>
    void append(std::string_view piece, Emit&& emitText)
    {
        pending_ += piece;
        while (true) {
            if (insideThink_) {
                const auto close = pending_.find(closeThink);
                if (close == std::string::npos) {
                    // Thinking text goes, but a closing tag cut across pieces must still be found.
                    pending_.erase(0, pending_.size() - partialTagLength(closeThink));
                    return;
                }
                pending_.erase(0, close + closeThink.size());
                insideThink_ = false;
                continue;
            }
            // Whichever of the tags and markers comes first is dealt with first: a whole think block in one
            // piece is thinking text, never answer.
            const auto close = pending_.find(closeThink);
            const auto open = pending_.find(openThink);
            const auto marker = pending_.find(markerOpen);
            const auto first = std::min({close, open, marker});
            if (first == std::string::npos) {
                const auto keepFrom = tailStart(pending_, heldCharacters);
                if (keepFrom > 0) {
                    emitText(pending_.substr(0, keepFrom));
                    pending_.erase(0, keepFrom);
                }
                return;
            }
            if (first == close || first == open) {
                const auto tag = first == close ? closeThink : openThink;
                emitText(pending_.substr(0, first));
                pending_.erase(0, first + tag.size());
                insideThink_ = first == open;
                continue;
            }
            emitText(pending_.substr(0, marker));
            pending_.erase(0, marker);
            const auto closeAt = pending_.find(markerClose, markerOpen.size());
            // The marker and the word glued to it (a role) go once the white space after them has arrived;
            // until then they wait, and a stream that ends first has them cleaned away.
            const auto space = closeAt == std::string::npos ? std::string::npos
                                                            : findWhitespace(pending_, closeAt + markerClose.size());
            if (space == std::string::npos)
                return;
            pending_.erase(0, space);
        }
    }

    bool insideThink() const { return insideThink_; }
    std::string takePending() { return std::exchange(pending_, {}); }

private:
    // The length of the longest end of the pending text that begins `tag` without completing it.
    std::size_t partialTagLength(std::string_view tag) const
    {
        for (std::size_t length = std::min(pending_.size(), tag.size() - 1); length > 0; --length)
            if (std::string_view(pending_).substr(pending_.size() - length) == tag.substr(0, length))
                return length;
        return 0;
    }

    std::string pending_;
    bool insideThink_ = false;
};

// A piece with the run statistics as they stood after it.
struct Piece {
    std::string text;
    std::optional<SpeculativeLlamaEngine::Stats> stats;
};

// The held tail at the end: markers, invisible characters and em dashes go; the preamble line only when the
// tail is the whole answer, since otherwise its first line is the middle of the answer.
std::string cleanHeldTail(std::string tail, bool wholeAnswer)
{
    if (wholeAnswer)
        return cleanPolishOutput(std::move(tail));
    return cleanEmDashes(stripInvisibleCharacters(removePolishMarkers(std::move(tail))));
}

// One run from its start to its one ending: load, prompt, generation, and the pieces relayed as they come.
class LocalPolishRun {
public:
    LocalPolishRun(std::shared_ptr<PolishService::State> service, LocalPolishRunInputs inputs, std::stop_token token)
        : service_(std::move(service)), in_(std::move(inputs)), token_(std::move(token)), clock_(service_->clock),
          ending_(in_.events, in_.stop, clock_, in_.start, localTiming(in_.modelID), service_->timingLog),
          cap_(std::max(in_.cap, 1))
    {
    }

    QCoro::Task<void> run()
    {
        if (token_.stop_requested()) {
            ending_.cancelled();
            co_return;
        }
        const std::shared_ptr<LocalPolishModel> model = co_await load();
        if (!model)
            co_return;
        if (!in_.style.promptProfile) {
            ending_.finished();
            co_return;
        }
        const bool onEngine = model->road() == LocalPolishModel::Road::speculative;
        LocalPolishModel::Prompt request = buildPrompt(onEngine);
        co_await generate(model, std::move(request), onEngine);
    }

private:
    using Stats = SpeculativeLlamaEngine::Stats;

    static PolishTiming localTiming(const std::string& modelID)
    {
        PolishTiming timing;
        timing.engine = PolishTiming::Engine::local;
        timing.modelID = modelID;
        return timing;
    }

    // The loaded model; none once the run has ended.
    QCoro::Task<std::shared_ptr<LocalPolishModel>> load()
    {
        const auto loadStart = clock_.now();
        std::exception_ptr loadFailure;
        try {
            ending_.timing().loadState = co_await ensureLoadedIn(service_, in_.modelID);
        } catch (...) {
            loadFailure = std::current_exception();
        }
        if (loadFailure) {
            endLoadFailed(loadFailure);
            co_return std::shared_ptr<LocalPolishModel>();
        }
        ending_.timing().loadSeconds = platform::secondsBetween(loadStart, clock_.now());

        if (token_.stop_requested()) {
            ending_.cancelled();
            co_return std::shared_ptr<LocalPolishModel>();
        }
        std::shared_ptr<LocalPolishModel> model = service_->model;
        if (!model)
            ending_.failed(PolishEngineError::loadFailed("the polish model was released before it could run"));
        co_return model;
    }

    LocalPolishModel::Prompt buildPrompt(bool onEngine)
    {
        const ExampleLanguage language = PolishPromptBuilder::exampleLanguage(in_.transcript, service_->languages);
        const auto surface = PolishPromptBuilder::surface(*in_.style.promptProfile, language);
        const bool thinking = service_->registry.usesThinkingPrefill(in_.modelID);

        LocalPolishModel::Prompt prompt;
        prompt.text = PolishPromptBuilder::fullPrompt(surface.systemText, surface.examples, in_.transcript, thinking);
        ending_.timing().promptChars = int(characterCount(prompt.text));
        ending_.timing().inputChars = int(characterCount(in_.transcript));
        if (onEngine) {
            prompt.lookupText = in_.transcript;
            prompt.decoding = SpeculativeLlamaEngine::Decoding::speculative(PromptLookup::Settings{4, 1, 24});
            if (service_->switches.isPrefixCacheEnabled())
                prompt.prefix =
                    PolishPrefixCache::Request{{in_.modelID, surface, language},
                                               PolishPromptBuilder::promptPrefix(surface.systemText, surface.examples)};
        }
        return prompt;
    }

    QCoro::Task<void> generate(std::shared_ptr<LocalPolishModel> model, LocalPolishModel::Prompt prompt, bool onEngine)
    {
        generationStart_ = clock_.now();
        ending_.beginTiming([this](PolishTiming& timing, platform::Clock::Instant now) { addFigures(timing, now); });

        // The model runs under its own stop source: the run's cancellation reaches it, and so does the run's end.
        std::stop_source modelStop;
        std::stop_callback relayCancel(token_, [&modelStop] { modelStop.request_stop(); });

        std::shared_ptr<LocalPolishModel::Generation> generation;
        std::exception_ptr startFailure;
        auto startModel = [model, prompt, stop = modelStop.get_token()] {
            return std::shared_ptr<LocalPolishModel::Generation>(model->start(prompt, stop));
        };
        try {
            generation = co_await platform::onWorker(startModel);
        } catch (...) {
            startFailure = std::current_exception();
        }
        if (startFailure) {
            endStartFailed(startFailure);
            co_return;
        }

        PolishTiming& timing = ending_.timing();
        timing.prefillSeconds = platform::secondsBetween(generationStart_, clock_.now());
        stats_ = generation->stats(); // read before the worker steps it
        if (onEngine && stats_) {
            service_->lastPrefixCache = stats_->prefixCache;
            timing.prefixCache = stats_->prefixCache;
            timing.promptTokens = stats_->promptTokens;
            timing.reusedPrefixTokens = stats_->reusedPrefixTokens;
        }

        // One worker steps the model and feeds the pieces to this loop, so generation never waits for the main loop.
        auto step = [generation, stop = modelStop.get_token()]() -> std::optional<Piece> {
            auto text = generation->next(stop);
            if (!text)
                return std::nullopt;
            return Piece{std::move(*text), generation->stats()};
        };
        // Pieces come in batches, at most one main-loop turn a frame, and are handled one by one as they came. The
        // worker stops by itself at the cap: the piece that reaches it ends the run here.
        auto feed = WorkerBatchFeed<Piece>::start(std::move(step), cap_);
        co_await relay(feed);
        // The worker's call in flight ends at its next step; it keeps the model until then.
        modelStop.request_stop();
        feed.cancel();
    }

    QCoro::Task<void> relay(WorkerBatchFeed<Piece> feed)
    {
        while (true) {
            std::optional<WorkerBatch<Piece>> batch = co_await feed.next(token_);
            // A cancelled run ends as stopped, also when the model saw the stop first and ended its sequence.
            if (token_.stop_requested()) {
                ending_.cancelled();
                co_return;
            }
            if (!batch) {
                endNormally();
                co_return;
            }
            const auto now = clock_.now();
            for (Piece& piece : batch->values)
                if (!handlePiece(piece, now))
                    co_return;
            if (batch->failure) {
                endFailed(batch->failure);
                co_return;
            }
            if (batch->ended) {
                endNormally();
                co_return;
            }
        }
    }

    // False once the piece ended the run (the cap or the budget).
    bool handlePiece(Piece& piece, platform::Clock::Instant now)
    {
        if (piece.stats)
            stats_ = piece.stats;
        lastPieceAt_ = now;
        if (!firstPieceAt_)
            firstPieceAt_ = now;
        std::optional<PolishStopReason> limit;
        if (pieceCount_ + 1 == cap_) {
            pieceCount_ = cap_;
            limit = PolishStopReason::capped;
        } else {
            ++pieceCount_;
            if (platform::secondsBetween(generationStart_, now) >= in_.budget)
                limit = PolishStopReason::timedOut;
        }
        if (limit) {
            ending_.stopped(*limit);
            return false;
        }
        segmenter_.append(piece.text, [this](std::string text) { emitText(std::move(text)); });
        return true;
    }

    void emitText(std::string text)
    {
        if (text.empty())
            return;
        emittedAny_ = true;
        std::string out = filter_.feed(std::move(text));
        if (out.empty())
            return;
        emittedCharacters_ += int(characterCount(out));
        ending_.send(PolishStreamEvent::token(std::move(out)));
    }

    void addFigures(PolishTiming& timing, platform::Clock::Instant now) const
    {
        timing.outputTokens = pieceCount_;
        if (stats_) {
            timing.draftedTokens = stats_->draftedTokens;
            timing.acceptedDraftTokens = stats_->acceptedTokens;
        }
        if (firstPieceAt_) {
            timing.timeToFirstTokenSeconds = platform::secondsBetween(generationStart_, *firstPieceAt_);
            timing.decodeSeconds = platform::secondsBetween(*firstPieceAt_, *lastPieceAt_);
        }
        timing.generationSeconds = platform::secondsBetween(generationStart_, now);
    }

    // The endings of this engine; the plain ones are the shared ending's.

    void endLoadFailed(const std::exception_ptr& failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const PolishError& missing) {
            ending_.failed(PolishEngineError::modelMissing(missing.modelID()));
        } catch (...) {
            const std::string description = platform::describeError(failure);
            platform::printTaggedLine("PolishService", "load error: " + description);
            ending_.failed(PolishEngineError::loadFailed(description));
        }
    }

    void endStartFailed(const std::exception_ptr& failure)
    {
        if (platform::isCancellation(failure) && token_.stop_requested()) {
            // Stopped during the prefill: a cancellation, not a failure of the model.
            ending_.cancelled();
            return;
        }
        const std::string description = platform::describeError(failure);
        platform::printTaggedLine("PolishService", "inference error: " + description);
        ending_.failed(PolishEngineError::inferenceFailed(description));
    }

    void endNormally()
    {
        if (segmenter_.insideThink()) {
            ending_.incomplete();
            return;
        }
        std::string tail = segmenter_.takePending();
        if (!tail.empty()) {
            std::string out = filter_.feed(cleanHeldTail(std::move(tail), !emittedAny_));
            if (!out.empty())
                ending_.send(PolishStreamEvent::token(std::move(out)));
        }
        if (std::string out = filter_.finish(); !out.empty())
            ending_.send(PolishStreamEvent::token(std::move(out)));
        ending_.finished();
    }

    // Failed while generating: incomplete once some answer went out.
    void endFailed(const std::exception_ptr& failure)
    {
        const std::string description = platform::describeError(failure);
        platform::printTaggedLine("PolishService", "inference error: " + description);
        if (emittedCharacters_ < 1)
            ending_.failed(PolishEngineError::inferenceFailed(description));
        else
            ending_.incomplete();
    }

    const std::shared_ptr<PolishService::State> service_;
    LocalPolishRunInputs in_;
    const std::stop_token token_;
    platform::Clock& clock_;
    PolishRunEnding ending_;
    const int cap_;

    PolishOutputFilter filter_;
    PieceSegmenter segmenter_;
    int emittedCharacters_ = 0;
    bool emittedAny_ = false; // some answer text has gone to the filter
    int pieceCount_ = 0;
    platform::Clock::Instant generationStart_{};
    std::optional<platform::Clock::Instant> firstPieceAt_, lastPieceAt_;
    std::optional<Stats> stats_;
};

} // namespace

QCoro::Task<void> runLocalPolish(std::shared_ptr<PolishService::State> service, LocalPolishRunInputs in,
                                 std::stop_token token)
{
    LocalPolishRun polish(std::move(service), std::move(in), std::move(token));
    co_await polish.run();
}

} // namespace parlane
