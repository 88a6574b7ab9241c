/*
 * Polishes transcripts with the system's on-device language model. startPolish hands a run to the
 * PolishRunSlot. Each run takes a warm session made for its prompt surface, or builds one on a
 * worker, opens the model's streamed answer and relays only each snapshot's new text, through an
 * output filter, as tokens until the answer ends, the token cap or time budget is reached, or the
 * run is cancelled. Runs, prewarm and the idle-release timer share one State; the destructor marks
 * it closed so work that resumes later stores nothing.
 */
#include "polish/ApplePolishService.h"

#include "platform/async/CancellationError.h"
#include "platform/async/TaskScope.h"
#include "platform/base/DomainError.h"
#include "platform/language/UnicodeText.h"
#include "platform/log/TaggedLine.h"
#include "polish/AppleIntelligenceAvailability.h"
#include "polish/ApplePartialClock.h"
#include "polish/PolishLimits.h"
#include "polish/PolishOutputFilter.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/PolishRunEnding.h"
#include "polish/PolishRunSlot.h"
#include "polish/PrewarmedSlot.h"
#include "polish/WorkerFeed.h"

namespace parlane {

namespace unicode = platform::unicode;
using platform::LanguageModelSession;

// Everything the runs, prewarm and idle timer share; held through a shared pointer, so a run or
// prewarm in flight keeps it alive after the service is gone.
struct ApplePolishService::State {
    State(std::shared_ptr<platform::SystemLanguageModel> model, platform::Clock& clock, PolishEngineRouter& router,
          PolishTimingLog& timingLog, const platform::LanguageRecognizer& languages, platform::TaskScope* scope)
        : model(std::move(model)), clock(clock), timingLog(timingLog), languages(languages), scope(scope),
          runs(clock, router, PolishEngineRouter::Engine::apple, scope)
    {
    }
    // Held by the workers that build its sessions as well.
    const std::shared_ptr<platform::SystemLanguageModel> model;
    platform::Clock& clock;
    PolishTimingLog& timingLog;
    const platform::LanguageRecognizer& languages;
    platform::TaskScope* scope;
    PolishRunSlot runs;
    // The warm session with the surface it was built from; takeIn gives back null where take finds
    // none for a surface, and the run then builds one.
    PrewarmedSlot<std::shared_ptr<LanguageModelSession>, PolishPromptBuilder::Surface> prewarmed;
    // The pending idle release; cancelled when a run starts, when a prewarm begins and when the
    // service closes.
    std::optional<platform::TaskHandle<void>> idleUnloadTask;
    // Set by the destructor; tasks that resume after it check it and leave the warm session alone.
    bool closed = false;
};

namespace {

using AppleStatePtr = std::shared_ptr<ApplePolishService::State>;

// Example turns (buildSession) and the real prompt (run) are wrapped the same way, and prewarm
// warms the session on promptPrefix alone.
std::string wrapped(std::string_view transcript)
{
    std::string text(ApplePolishService::promptPrefix);
    text += transcript;
    text += "\n</transcript>";
    return text;
}

// Builds a session of `model` from the surface on a worker; none when the model makes none.
QCoro::Task<std::shared_ptr<LanguageModelSession>> buildSession(std::shared_ptr<platform::SystemLanguageModel> model,
                                                                PolishPromptBuilder::Surface surface)
{
    // The lambda owns the model pointer and the surface, so the worker needs nothing from the
    // caller's frame.
    auto build = [model = std::move(model), surface = std::move(surface)] {
        std::vector<platform::ExampleTurn> turns;
        turns.reserve(surface.examples.size());
        for (const auto& example : surface.examples)
            turns.push_back({wrapped(example.transcript), example.polished});
        return model->makeSession(surface.systemText, turns);
    };
    co_return co_await platform::onWorker(build);
}

// Stops the idle timer and any run, then drops the warm session by taking it under its own key;
// with none held, take is asked for an empty surface.
void releaseIn(const AppleStatePtr& state)
{
    platform::cancelTask(state->idleUnloadTask);
    state->runs.stopRun();
    state->prewarmed.take(state->prewarmed.held() ? state->prewarmed.held()->key : PolishPromptBuilder::Surface{});
}

// With no warm session there is nothing to release, so no timer is armed.
void scheduleIdleReleaseIn(const AppleStatePtr& state)
{
    platform::cancelTask(state->idleUnloadTask);
    if (!state->prewarmed.held())
        return;
    // The timer holds the state weakly, so it does not keep a closed service's state alive; on
    // waking it does nothing when the state is gone, closed or the timer was stopped.
    std::weak_ptr<ApplePolishService::State> weak = state;
    auto* clock = &state->clock;
    auto idle = [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(ApplePolishService::idleReleaseSeconds, token);
        const auto state = weak.lock();
        if (!state || state->closed || token.stop_requested())
            co_return;
        releaseIn(state);
    };
    state->idleUnloadTask = platform::startIn(state->scope, std::move(idle));
}

std::shared_ptr<LanguageModelSession> takeIn(const AppleStatePtr& state, PolishPromptBuilder::Surface surface)
{
    return state->prewarmed.take(surface).value_or(nullptr);
}

// The characters of a snapshot and where the characters past the previous snapshot's length begin. A snapshot
// that extends the previous one costs only its new text: it is recognised by the previous snapshot's last bytes
// (snapshots are the whole answer so far, so they extend each other); any other is counted whole.
struct Measure {
    std::size_t characters = 0;
    std::size_t newTextAt = std::string::npos; // npos: no characters past the previous length
};

// Only the last 64 bytes of the previous snapshot are compared, so the check's cost stays bounded
// however long the answer grows.
constexpr std::size_t joinCheckBytes = 64;

// True when `text` continues `previous`: at least as long, the compared tail matches, and the join
// splits no character. For example, previous "ab" and text "abc": the tail matches, 'c' is no
// continuation byte, and "abc" has 3 graphemes, 2 + 1.
bool extends(std::string_view text, std::string_view previous)
{
    if (text.size() < previous.size())
        return false;
    const std::size_t from = previous.size() > joinCheckBytes ? previous.size() - joinCheckBytes : 0;
    if (text.compare(from, previous.size() - from, previous.substr(from)) != 0)
        return false;
    // The new text must start a character of its own, not continue one.
    if (text.size() == previous.size())
        return true;
    // A byte of the form 10xxxxxx continues a UTF-8 sequence, so the new text would begin
    // mid-character.
    const auto next = static_cast<unsigned char>(text[previous.size()]);
    // The grapheme check catches a combining mark added to the last character: "e" followed by an
    // accent is one grapheme, not 1 + 1, so that snapshot is measured whole.
    return (next & 0xC0) != 0x80 &&
        unicode::graphemeCount(text.substr(from, text.size() - from)) ==
        unicode::graphemeCount(previous.substr(from)) + unicode::graphemeCount(text.substr(previous.size()));
}

// For an extension only the added tail is counted. Otherwise the whole snapshot is split into
// graphemes and the new text starts at the one with index previousCharacters: after 5 characters,
// a rewritten snapshot of 7 has its new text start at the 6th grapheme's byte.
Measure measure(std::string_view text, std::string_view previous, std::size_t previousCharacters)
{
    if (extends(text, previous)) {
        const std::size_t added = unicode::graphemeCount(text.substr(previous.size()));
        // An extension that adds nothing, the same snapshot again, has no new text.
        return {previousCharacters + added, added > 0 ? previous.size() : std::string::npos};
    }
    const auto characters = unicode::graphemes(text);
    Measure result{characters.size(), std::string::npos};
    if (characters.size() > previousCharacters)
        result.newTextAt = std::size_t(characters[previousCharacters].data() - text.data());
    return result;
}

// What the relay needs of a snapshot: its length and the text past the previous snapshot's length.
struct Grown {
    std::size_t characters = 0;
    std::string newText;
};

// What startPolish fixes for one run: its event stream, transcript, style, the token cap and time
// budget from polishLimits, and when it was called.
struct AppleRunInputs {
    platform::AsyncStream<PolishStreamEvent> events;
    std::string transcript;
    Style style;
    int cap = 0;
    double budget = 0;
    platform::Clock::Instant calledAt;
};

// One run from its start to its one ending: the session (warm or built), the answer's snapshots relayed as tokens.
class ApplePolishRun {
public:
    // partial_ takes clock_, which is set before it only because clock_ is declared earlier;
    // reordering the members would hand it an unset reference.
    ApplePolishRun(AppleStatePtr state, AppleRunInputs in, std::shared_ptr<PolishStopSignal> stop,
                   std::stop_token token)
        : state_(std::move(state)), in_(std::move(in)), token_(std::move(token)), clock_(state_->clock),
          partial_(clock_), ending_(in_.events, std::move(stop), clock_, in_.calledAt, appleTiming(), state_->timingLog)
    {
    }

    // Every way out reports one of ending_'s outcomes: cancelled before starting, failed when the
    // model is unavailable, finished at once without a prompt profile, otherwise what relay or
    // endWithError reports.
    QCoro::Task<void> run()
    {
        if (token_.stop_requested()) {
            ending_.cancelled();
            co_return;
        }
        if (auto message = appleIntelligenceUnavailableMessage(*state_->model)) {
            ending_.failed(PolishEngineError::unavailable(std::move(*message)));
            co_return;
        }
        // Without a prompt profile there is nothing to polish, and the run finishes with no
        // tokens.
        if (!in_.style.promptProfile) {
            ending_.finished();
            co_return;
        }
        const auto language = PolishPromptBuilder::exampleLanguage(in_.transcript, state_->languages);
        const auto surface = PolishPromptBuilder::surface(*in_.style.promptProfile, language);
        PolishTiming& timing = ending_.timing();

        const auto loadStart = clock_.now();
        // Where takeIn gives no session, one is built now and the load is recorded as cold;
        // loadSeconds covers the take or the build.
        std::shared_ptr<LanguageModelSession> session = takeIn(state_, surface);
        timing.loadState = session ? PolishTiming::LoadState::warm : PolishTiming::LoadState::cold;
        if (!session)
            session = co_await buildSession(state_->model, surface);
        timing.loadSeconds = platform::secondsBetween(loadStart, clock_.now());

        const std::string prompt = wrapped(in_.transcript);
        // Generation time, first-token time and the budget check count from here, after the
        // session load, not from when startPolish was called.
        requestAt_ = clock_.now();
        timing.inputChars = int(unicode::graphemeCount(in_.transcript));
        // promptChars counts everything the session is given: the system text, each wrapped
        // example with its polished answer, and the prompt.
        std::size_t promptChars = unicode::graphemeCount(surface.systemText) + unicode::graphemeCount(prompt);
        for (const auto& example : surface.examples)
            promptChars +=
                unicode::graphemeCount(wrapped(example.transcript)) + unicode::graphemeCount(example.polished);
        timing.promptChars = int(promptChars);
        // The hook fills generation, token and decode figures from the partial clock, measured
        // from requestAt_.
        ending_.beginTiming(
            [this](PolishTiming& record, platform::Clock::Instant) { partial_.fillTiming(record, requestAt_); });

        std::shared_ptr<platform::ResponseStream> response;
        std::exception_ptr startFailure;
        // A missing session and a stream that failed to open both end through endWithError; no
        // token has gone out, so it reports failed unless the run was cancelled.
        if (!session) {
            startFailure = std::make_exception_ptr(platform::LanguageModelError("the on-device model made no session"));
        } else {
            auto open = [session, prompt] { return session->streamResponse(prompt); };
            try {
                response = co_await platform::onWorker(open);
            } catch (...) {
                startFailure = std::current_exception();
            }
        }
        if (startFailure) {
            endWithError(startFailure);
            co_return;
        }
        co_await relay(response);
    }

private:
    static PolishTiming appleTiming()
    {
        PolishTiming timing;
        timing.engine = PolishTiming::Engine::apple;
        return timing;
    }

    QCoro::Task<void> relay(std::shared_ptr<platform::ResponseStream> response)
    {
        // A cancel stops the model's answer too; the worker's call in flight then returns.
        std::stop_callback stopAnswer(token_, [response] { response->cancel(); });
        // Each snapshot is measured against the previous one where the model produced it, so only the new text
        // travels to the relay and the relay's cost follows the new text, not the whole answer.
        auto next = [response, previous = std::string(),
                     previousCharacters = std::size_t(0)]() mutable -> std::optional<Grown> {
            // An absent snapshot ends the feed, and the loop below then finishes the run.
            std::optional<std::string> snapshot = response->next();
            if (!snapshot)
                return std::nullopt;
            const Measure size = measure(*snapshot, previous, previousCharacters);
            Grown grown{size.characters, {}};
            // Only a longer snapshot sends anything; either way later deltas count from this one's length.
            if (size.characters > previousCharacters && size.newTextAt != std::string::npos)
                grown.newText = snapshot->substr(size.newTextAt);
            previous = std::move(*snapshot);
            previousCharacters = size.characters;
            return grown;
        };
        auto feed = feedFromWorker<Grown>(std::move(next));

        PolishOutputFilter filter;
        while (true) {
            // Nothing back means the feed ended; the stop check below comes first, so a cancel is
            // reported as cancelled rather than finished.
            std::optional<WorkerFed<Grown>> fed = co_await feed.next(token_);
            if (fed && fed->failure) {
                endWithError(fed->failure);
                break;
            }
            // Each snapshot stamps the partial clock before any stop check, so the timing covers
            // the last snapshot received.
            if (fed)
                partial_.markPartial(fed->value->characters);
            if (token_.stop_requested()) {
                ending_.cancelled();
                break;
            }
            // The answer is over: whatever the filter still holds goes out as a last token before
            // finishing.
            if (!fed) {
                if (std::string rest = filter.finish(); !rest.empty())
                    ending_.send(PolishStreamEvent::token(std::move(rest)));
                ending_.finished();
                break;
            }
            // The cap is checked on estimated tokens, a third of the characters rounded up: with a
            // cap of 100, a snapshot of 298 characters gives (298 + 2) / 3 = 100 and stops the run
            // before its new text is sent.
            if (int((fed->value->characters + 2) / 3) >= in_.cap) {
                ending_.stopped(PolishStopReason::capped);
                break;
            }
            // The budget counts from the request, so session load time is not charged to it.
            if (platform::secondsBetween(requestAt_, clock_.now()) >= in_.budget) {
                ending_.stopped(PolishStopReason::timedOut);
                break;
            }
            if (!fed->value->newText.empty()) {
                // The filter may hold text back, so a piece can be empty; sentToken_ is set only
                // when something actually went out.
                std::string piece = filter.feed(std::move(fed->value->newText));
                if (!piece.empty()) {
                    sentToken_ = true;
                    ending_.send(PolishStreamEvent::token(std::move(piece)));
                }
            }
        }
        // Both the model's answer and the worker feed are stopped on every way out of the loop.
        response->cancel();
        feed.cancel();
    }

    // Stopped when the run was cancelled; else incomplete once a token went out, failed before.
    void endWithError(const std::exception_ptr& error)
    {
        const std::string description = platform::describeError(error);
        platform::printTaggedLine("ApplePolishService", "ERROR: " + description);
        if (token_.stop_requested())
            ending_.cancelled();
        else if (sentToken_)
            ending_.incomplete();
        else
            ending_.failed(PolishEngineError::inferenceFailed(description));
    }

    const AppleStatePtr state_;
    AppleRunInputs in_;
    const std::stop_token token_;
    platform::Clock& clock_;
    ApplePartialClock partial_;
    PolishRunEnding ending_;
    // Set once the session is ready; the timing hook and the budget check read it.
    platform::Clock::Instant requestAt_{};
    bool sentToken_ = false;
};

// The run object lives in this coroutine's frame, so its members stay valid across every
// suspension of run().
QCoro::Task<void> runApplePolish(AppleStatePtr state, AppleRunInputs in, std::shared_ptr<PolishStopSignal> stop,
                                 std::stop_token token)
{
    ApplePolishRun polish(std::move(state), std::move(in), std::move(stop), std::move(token));
    co_await polish.run();
}

} // namespace

ApplePolishService::ApplePolishService(std::shared_ptr<platform::SystemLanguageModel> model, platform::Clock& clock,
                                       PolishEngineRouter& router, PolishTimingLog& timingLog,
                                       const platform::LanguageRecognizer& languages, platform::TaskScope* scope)
    : state_(std::make_shared<State>(std::move(model), clock, router, timingLog, languages, scope))
{
}

// The state is marked closed first, so a prewarm or idle timer that resumes later sees it and
// stores or releases nothing.
ApplePolishService::~ApplePolishService()
{
    state_->closed = true;
    platform::cancelTask(state_->idleUnloadTask);
    state_->runs.close();
}

platform::AsyncStream<PolishStreamEvent> ApplePolishService::startPolish(std::string transcript, Style style)
{
    const auto state = state_;
    platform::AsyncStream<PolishStreamEvent> events;
    const PolishLimits limits = polishLimits(transcript);
    AppleRunInputs inputs{events,     std::move(transcript), std::move(style),
                          limits.cap, limits.budget,         state->clock.now()};
    // The closure keeps the state alive, and since its captured inputs are const, each call hands
    // runApplePolish a copy of them.
    auto run = [state, inputs = std::move(inputs)](std::shared_ptr<PolishStopSignal> stop, std::stop_token token) {
        return runApplePolish(state, inputs, std::move(stop), std::move(token));
    };
    // Passed to the slot as afterNewestRun; arms the idle release unless the service has closed.
    auto afterNewestRun = [state] {
        if (!state->closed)
            scheduleIdleReleaseIn(state);
    };
    // Stops a pending idle release, so the warm session is not released while this run starts and
    // takes it.
    platform::cancelTask(state->idleUnloadTask);
    state->runs.start(limits.budget, std::move(run), std::move(afterNewestRun));
    return events;
}

void ApplePolishService::cancel(PolishStopReason reason)
{
    state_->runs.cancel(reason);
}

QCoro::Task<void> ApplePolishService::prewarm(Style style)
{
    // The lambda takes the state and style by value, so the coroutine frame owns them rather than
    // referring to this object or the caller's style.
    return [](AppleStatePtr state, Style style) -> QCoro::Task<void> {
        platform::cancelTask(state->idleUnloadTask);
        if (style.promptProfile) {
            // Always the English surface: a take's language is not known while it is recorded.
            auto surface = PolishPromptBuilder::surface(*style.promptProfile, ExampleLanguage::english);
            auto session = co_await buildSession(state->model, surface);
            if (session) {
                auto warm = [session] { session->prewarm(ApplePolishService::promptPrefix); };
                co_await platform::onWorker(warm);
                // The service may have closed during the warm-up; the session is then not stored.
                if (state->closed)
                    co_return;
                state->prewarmed.store(std::move(session), std::move(surface));
            }
        }
        if (!state->closed)
            scheduleIdleReleaseIn(state);
    }(state_, std::move(style));
}

// Hands over the warm session as takeIn does, for the surface made of this system text and these
// examples.
std::shared_ptr<LanguageModelSession> ApplePolishService::takePrewarmedSession(
    const std::string& systemText, const std::vector<PolishExample>& examples)
{
    return takeIn(state_, {systemText, examples});
}

const platform::SystemLanguageModel& ApplePolishService::model() const
{
    return *state_->model;
}

void ApplePolishService::releaseSession()
{
    releaseIn(state_);
}
void ApplePolishService::scheduleIdleRelease()
{
    scheduleIdleReleaseIn(state_);
}
bool ApplePolishService::hasPrewarmedSession() const
{
    return state_->prewarmed.held().has_value();
}
// Reads only whether a handle is held, not whether its timer is still waiting.
bool ApplePolishService::isIdleReleaseArmed() const
{
    return state_->idleUnloadTask.has_value();
}
const platform::LanguageRecognizer& ApplePolishService::languages() const
{
    return state_->languages;
}

bool ApplePolishService::isPolishing() const
{
    return state_->runs.isRunning();
}

} // namespace parlane
