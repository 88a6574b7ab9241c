/*
 * Scripted polish models for tests: a ScriptedPolishLoader hands out ScriptedModels that all share
 * one ScriptBook, and each start takes the book's next script and returns a ScriptedGeneration
 * that plays it one step per next call. ScriptGates block a load, a start or a step on the calling
 * worker until the test opens them or the stop token fires. The book counts started and ended
 * generations and records every prompt, so a test can check what the service asked and whether
 * each generation was finished. collectEvents and tokenText read a polish stream to its end for
 * assertions.
 */
#include "support/polish/ScriptedPolishModel.h"

#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <stdexcept>

namespace parlane::testing {

void ScriptGate::open()
{
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    // The notify comes after the lock is released; each waiter rechecks open_ under the lock, and
    // an opened gate stays open, so later passes return at once.
    changed_.notify_all();
}

bool ScriptGate::pass(const std::stop_token& stop)
{
    std::unique_lock lock(mutex_);
    waiting_ = true;
    // The stop-aware wait returns the predicate's value: true when open_ was set, false when the
    // stop request woke it first.
    const bool opened = changed_.wait(lock, stop, [this] { return open_; });
    waiting_ = false;
    // Counted on both exits, opened or stopped.
    ++departures_;
    return opened;
}

bool ScriptGate::isWaiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

int ScriptGate::departures() const
{
    std::lock_guard lock(mutex_);
    return departures_;
}

// One piece step per text, in order; an empty list gives a script with no steps, whose generation
// ends on its first next call.
ModelScript ModelScript::pieces(const std::vector<std::string>& texts)
{
    ModelScript script;
    for (const auto& text : texts)
        script.steps.push_back(ScriptedStep::piece(text));
    return script;
}

void ScriptBook::add(ModelScript script)
{
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
}

void ScriptBook::addFor(std::string promptText, ModelScript script)
{
    std::lock_guard lock(mutex_);
    keyed_.emplace_back(std::move(promptText), std::move(script));
}

ModelScript ScriptBook::next(const std::string& prompt)
{
    std::lock_guard lock(mutex_);
    // Keyed scripts come first: the first entry whose text occurs anywhere in the prompt is taken
    // and erased, so it plays once.
    const auto keyed = std::find_if(keyed_.begin(), keyed_.end(),
                                    [&](const auto& entry) { return prompt.find(entry.first) != std::string::npos; });
    if (keyed != keyed_.end()) {
        ModelScript script = std::move(keyed->second);
        keyed_.erase(keyed);
        return script;
    }
    // Otherwise the queue's front becomes last_ and is played; with the queue empty, last_ is
    // played again. For example, with A and B queued, runs get A, B, B, B; if nothing was ever
    // queued, an empty script is returned.
    if (!scripts_.empty()) {
        last_ = std::move(scripts_.front());
        scripts_.pop_front();
    }
    return last_.value_or(ModelScript{});
}

void ScriptBook::recordPrompt(const LocalPolishModel::Prompt& prompt)
{
    std::lock_guard lock(mutex_);
    prompts_.push_back(prompt);
}

std::vector<LocalPolishModel::Prompt> ScriptBook::prompts() const
{
    std::lock_guard lock(mutex_);
    return prompts_;
}

int ScriptBook::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

int ScriptBook::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

void ScriptBook::noteStarted()
{
    std::lock_guard lock(mutex_);
    ++started_;
}

void ScriptBook::noteEnded()
{
    std::lock_guard lock(mutex_);
    ++ended_;
}

namespace {

// One run of a script: at_ indexes the next step, and ended_ makes the book's end count rise once
// per generation, whichever of exhaustion, failure, stop or destruction comes first.
class ScriptedGeneration final : public LocalPolishModel::Generation {
public:
    ScriptedGeneration(std::shared_ptr<ScriptBook> book, ModelScript script, LocalPolishModel::Road road)
        : book_(std::move(book)), script_(std::move(script)), road_(road)
    {
        // The prefix outcome is fixed from the script at start; generatedTokens then counts the
        // pieces returned.
        stats_.prefixCache = script_.prefixCache;
        book_->noteStarted();
    }
    // A generation dropped before its script ran out still counts as ended.
    ~ScriptedGeneration() override { end(); }

    std::optional<std::string> next(std::stop_token stop) override
    {
        // Stall steps loop back for the next step, while a piece or a failure leaves the loop; a
        // stop seen before a step, or the end of the steps, ends the generation with nullopt.
        while (!ended_ && !stop.stop_requested() && at_ < script_.steps.size()) {
            const ScriptedStep& step = script_.steps[at_++];
            switch (step.kind) {
            case ScriptedStep::Kind::piece: ++stats_.generatedTokens; return step.text;
            // Marked ended before the throw, so ended() already counts it when the caller catches
            // the error.
            case ScriptedStep::Kind::fail: end(); throw std::runtime_error(step.text);
            case ScriptedStep::Kind::stall:
                // False only for the stop; an opened gate falls through to the next step.
                if (!step.gate->pass(stop)) {
                    end();
                    return std::nullopt;
                }
                break;
            }
        }
        end();
        return std::nullopt;
    }

    std::optional<SpeculativeLlamaEngine::Stats> stats() const override
    {
        // The client road reports no figures; only the other roads return stats_.
        if (road_ == LocalPolishModel::Road::client)
            return std::nullopt;
        return stats_;
    }

private:
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        book_->noteEnded();
    }

    std::shared_ptr<ScriptBook> book_;
    ModelScript script_;
    LocalPolishModel::Road road_;
    SpeculativeLlamaEngine::Stats stats_;
    std::size_t at_ = 0;
    bool ended_ = false;
};

class ScriptedModel final : public LocalPolishModel {
public:
    ScriptedModel(std::shared_ptr<ScriptBook> book, Road road) : book_(std::move(book)), road_(road) {}

    Road road() const override { return road_; }

    std::unique_ptr<Generation> start(const Prompt& prompt, std::stop_token stop) override
    {
        // The prompt is recorded and a script consumed before anything can fail, so a failed or
        // cancelled start still uses up its script.
        book_->recordPrompt(prompt);
        ModelScript script = book_->next(prompt.text);
        // A stop while held at the start gate becomes a CancellationError; the gate is checked
        // before startFailure, so a gated failing script fails only once the gate opens.
        if (script.startGate && !script.startGate->pass(stop))
            throw platform::CancellationError();
        if (script.startFailure)
            throw std::runtime_error(*script.startFailure);
        // started() rises in the generation's constructor, so only starts past the gate and the
        // failure count.
        return std::make_unique<ScriptedGeneration>(book_, std::move(script), road_);
    }

private:
    std::shared_ptr<ScriptBook> book_;
    Road road_;
};

} // namespace

std::shared_ptr<LocalPolishModel> ScriptedPolishLoader::load(const std::filesystem::path& file,
                                                             LocalPolishModel::Road road, const LocalModelParameters&)
{
    std::shared_ptr<ScriptGate> gate;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        // Computed before this model exists: true when no model was made before or every earlier
        // one has expired. A failed load records its entry too.
        bool othersReleased = true;
        for (const auto& made : made_)
            othersReleased = othersReleased && made.expired();
        loads_.push_back({file, road, othersReleased});
        // Gate and failure are copied under the lock and acted on outside it, so the test can open
        // the gate, change the failure or read loads while a load waits.
        gate = gate_;
        failure = failure_;
    }
    // An empty stop token never fires, so a held load waits until the test opens the gate.
    if (gate)
        gate->pass({});
    if (failure)
        throw std::runtime_error(*failure);
    auto model = std::make_shared<ScriptedModel>(book_, road);
    std::lock_guard lock(mutex_);
    // Only successful loads are remembered, as weak pointers, so this list keeps no model alive.
    made_.push_back(model);
    return model;
}

void ScriptedPolishLoader::failLoadsWith(std::optional<std::string> description)
{
    std::lock_guard lock(mutex_);
    failure_ = std::move(description);
}

void ScriptedPolishLoader::holdLoadsAt(std::shared_ptr<ScriptGate> gate)
{
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
}

std::vector<ScriptedPolishLoader::Load> ScriptedPolishLoader::loads() const
{
    std::lock_guard lock(mutex_);
    return loads_;
}

namespace {
QCoro::Task<std::vector<PolishStreamEvent>> readAll(platform::AsyncStream<PolishStreamEvent> stream)
{
    std::vector<PolishStreamEvent> events;
    // Awaits until the stream yields nothing, keeping the events' order.
    while (auto event = co_await stream.next())
        events.push_back(std::move(*event));
    co_return events;
}
} // namespace

std::vector<PolishStreamEvent> collectEvents(platform::AsyncStream<PolishStreamEvent> stream)
{
    // Started runs the read task while waitUntilWorking polls for its end; the events are then
    // taken from it.
    Started read(readAll(std::move(stream)));
    // A whole run: on the tiny model, many decodes that a busy machine slows.
    EXPECT_TRUE(waitUntilWorking([&] { return read.ended(); }, "the polish stream to end"));
    return read.get();
}

// Non-token events are skipped; with no tokens the result is empty.
std::string tokenText(const std::vector<PolishStreamEvent>& events)
{
    std::string text;
    for (const auto& event : events)
        if (const auto* token = event.asToken())
            text += token->text;
    return text;
}

} // namespace parlane::testing
