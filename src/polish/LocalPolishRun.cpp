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
#include "polish/PolishServiceState.h"
#include "polish/PolishSwitches.h"
#include "polish/PolishTextCleaners.h"
#include "polish/PolishTimingLog.h"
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

} // namespace

QCoro::Task<void> runLocalPolish(std::shared_ptr<PolishService::State> service, LocalPolishRunInputs in,
                                 std::stop_token token)
{
    using Stats = SpeculativeLlamaEngine::Stats;
    platform::Clock& clock = service->clock;
    const auto send = [&in](PolishStreamEvent event) { in.events.push(std::move(event)); };
    const auto stopReason = [&in] { return in.stop->reason().value_or(PolishStopReason::cancelled); };

    PolishTiming timing;
    timing.engine = PolishTiming::Engine::local;
    timing.modelID = in.modelID;

    if (token.stop_requested()) {
        send(PolishStreamEvent::stopped(stopReason()));
        in.events.finish();
        co_return;
    }

    const auto loadStart = clock.now();
    std::exception_ptr loadFailure;
    try {
        timing.loadState = co_await ensureLoadedIn(service, in.modelID);
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (loadFailure) {
        try {
            std::rethrow_exception(loadFailure);
        } catch (const PolishError& missing) {
            send(PolishStreamEvent::failed(PolishEngineError::modelMissing(missing.modelID())));
        } catch (...) {
            const std::string description = platform::describeError(loadFailure);
            platform::printTaggedLine("PolishService", "load error: " + description);
            send(PolishStreamEvent::failed(PolishEngineError::loadFailed(description)));
        }
        in.events.finish();
        co_return;
    }
    timing.loadSeconds = platform::secondsBetween(loadStart, clock.now());

    if (token.stop_requested()) {
        send(PolishStreamEvent::stopped(stopReason()));
        in.events.finish();
        co_return;
    }
    const std::shared_ptr<LocalPolishModel> model = service->model;
    if (!model) {
        send(PolishStreamEvent::failed(
            PolishEngineError::loadFailed("the polish model was released before it could run")));
        in.events.finish();
        co_return;
    }

    const ExampleLanguage language = PolishPromptBuilder::exampleLanguage(in.transcript);
    if (!in.style.promptProfile) {
        in.events.finish();
        co_return;
    }
    const auto surface = PolishPromptBuilder::surface(*in.style.promptProfile, language);
    const bool thinking = service->registry.usesThinkingPrefill(in.modelID);

    LocalPolishModel::Prompt prompt;
    prompt.text = PolishPromptBuilder::fullPrompt(surface.systemText, surface.examples, in.transcript, thinking);
    timing.promptChars = int(characterCount(prompt.text));
    timing.inputChars = int(characterCount(in.transcript));
    const bool onEngine = model->road() == LocalPolishModel::Road::speculative;
    if (onEngine) {
        prompt.lookupText = in.transcript;
        prompt.decoding = SpeculativeLlamaEngine::Decoding::speculative(PromptLookup::Settings{4, 1, 24});
        if (isPrefixCacheEnabled())
            prompt.prefix =
                PolishPrefixCache::Request{{in.modelID, surface, language},
                                           PolishPromptBuilder::promptPrefix(surface.systemText, surface.examples)};
    }

    PolishOutputFilter filter;
    PieceSegmenter segmenter;
    int emittedCharacters = 0;
    bool emittedAny = false; // some answer text has gone to the filter
    int pieceCount = 0;
    std::optional<platform::Clock::Instant> firstPieceAt, lastPieceAt;
    std::optional<Stats> stats;
    const auto generationStart = clock.now();

    const auto logTiming = [&](PolishTiming::Ending ending) {
        const auto now = clock.now();
        timing.ending = ending;
        timing.outputTokens = pieceCount;
        if (stats) {
            timing.draftedTokens = stats->draftedTokens;
            timing.acceptedDraftTokens = stats->acceptedTokens;
        }
        if (firstPieceAt) {
            timing.timeToFirstTokenSeconds = platform::secondsBetween(generationStart, *firstPieceAt);
            timing.decodeSeconds = platform::secondsBetween(*firstPieceAt, *lastPieceAt);
        }
        timing.generationSeconds = platform::secondsBetween(generationStart, now);
        timing.polishSeconds = platform::secondsBetween(in.start, now);
        PolishTimingLog::record(timing, clock);
    };
    const auto emitText = [&](std::string text) {
        if (text.empty())
            return;
        emittedAny = true;
        std::string out = filter.feed(std::move(text));
        if (out.empty())
            return;
        emittedCharacters += int(characterCount(out));
        send(PolishStreamEvent::token(std::move(out)));
    };

    // The model runs under its own stop source: the run's cancellation reaches it, and so does the run's end.
    std::stop_source modelStop;
    std::stop_callback relayCancel(token, [&modelStop] { modelStop.request_stop(); });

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
        if (platform::isCancellation(startFailure) && token.stop_requested()) {
            // Stopped during the prefill: a cancellation, not a failure of the model.
            send(PolishStreamEvent::stopped(stopReason()));
            in.events.finish();
            logTiming(PolishTiming::Ending::stopped(stopReason()));
            co_return;
        }
        const std::string description = platform::describeError(startFailure);
        platform::printTaggedLine("PolishService", "inference error: " + description);
        send(PolishStreamEvent::failed(PolishEngineError::inferenceFailed(description)));
        in.events.finish();
        logTiming(PolishTiming::Ending::failed());
        co_return;
    }

    timing.prefillSeconds = platform::secondsBetween(generationStart, clock.now());
    stats = generation->stats(); // read before the worker steps it
    if (onEngine && stats) {
        service->lastPrefixCache = stats->prefixCache;
        timing.prefixCache = stats->prefixCache;
        timing.promptTokens = stats->promptTokens;
        timing.reusedPrefixTokens = stats->reusedPrefixTokens;
    }

    // One worker steps the model and feeds the pieces to this loop, so generation never waits for the main loop.
    auto step = [generation, stop = modelStop.get_token()]() -> std::optional<Piece> {
        auto text = generation->next(stop);
        if (!text)
            return std::nullopt;
        return Piece{std::move(*text), generation->stats()};
    };
    auto feed = feedFromWorker<Piece>(std::move(step));

    const int cap = std::max(in.cap, 1);
    while (true) {
        std::optional<WorkerFed<Piece>> fed = co_await feed.next(token);
        // A cancelled run ends as stopped, also when the model saw the stop first and ended its sequence.
        if (token.stop_requested()) {
            const auto reason = stopReason();
            send(PolishStreamEvent::stopped(reason));
            in.events.finish();
            logTiming(PolishTiming::Ending::stopped(reason));
            break;
        }
        if (!fed) {
            if (segmenter.insideThink()) {
                send(PolishStreamEvent::incomplete());
                in.events.finish();
                logTiming(PolishTiming::Ending::incomplete());
                break;
            }
            std::string tail = segmenter.takePending();
            if (!tail.empty()) {
                std::string out = filter.feed(cleanHeldTail(std::move(tail), !emittedAny));
                if (!out.empty())
                    send(PolishStreamEvent::token(std::move(out)));
            }
            if (std::string out = filter.finish(); !out.empty())
                send(PolishStreamEvent::token(std::move(out)));
            in.events.finish();
            logTiming(PolishTiming::Ending::finished());
            break;
        }
        if (fed->failure) {
            const std::string description = platform::describeError(fed->failure);
            platform::printTaggedLine("PolishService", "inference error: " + description);
            if (emittedCharacters < 1) {
                send(PolishStreamEvent::failed(PolishEngineError::inferenceFailed(description)));
                in.events.finish();
                logTiming(PolishTiming::Ending::failed());
            } else {
                send(PolishStreamEvent::incomplete());
                in.events.finish();
                logTiming(PolishTiming::Ending::incomplete());
            }
            break;
        }

        if (fed->value->stats)
            stats = fed->value->stats;
        const auto now = clock.now();
        lastPieceAt = now;
        if (!firstPieceAt)
            firstPieceAt = now;
        std::optional<PolishStopReason> limit;
        if (pieceCount + 1 == cap) {
            pieceCount = cap;
            limit = PolishStopReason::capped;
        } else {
            ++pieceCount;
            if (platform::secondsBetween(generationStart, now) >= in.budget)
                limit = PolishStopReason::timedOut;
        }
        if (limit) {
            send(PolishStreamEvent::stopped(*limit));
            in.events.finish();
            logTiming(PolishTiming::Ending::stopped(*limit));
            break;
        }
        segmenter.append(fed->value->text, emitText);
    }
    // The worker's call in flight ends at its next step; it keeps the model until then.
    modelStop.request_stop();
    feed.cancel();
}

} // namespace parlane
