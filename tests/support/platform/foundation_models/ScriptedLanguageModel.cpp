/*
 * Scripted sessions and answers that all share the model's mutex, condition variable and counters.
 * A session records the prompt and hands out an answer holding the script current at that moment.
 * Each next() walks that script one step at a time, blocking before a held step until proceed()
 * grants a permit or the answer is cancelled. The model's accessors read what was recorded under
 * the same lock.
 */
#include "support/platform/foundation_models/ScriptedLanguageModel.h"

#include "support/WaitLimit.h"

#include <chrono>
#include <ctime>

namespace parlane::platform {

namespace {
// Processor time used by the calling thread alone, in seconds, so time spent blocked or on other
// threads is not counted.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
} // namespace

class ScriptedResponse final : public ResponseStream {
public:
    // The answer keeps the model alive and keeps its own pointer to the script, so a later
    // setScript leaves it unchanged.
    ScriptedResponse(std::shared_ptr<ScriptedLanguageModel> model,
                     std::shared_ptr<const std::vector<ScriptedLanguageModel::Step>> steps)
        : model_(std::move(model)), steps_(std::move(steps))
    {
    }

    std::optional<std::string> next() override
    {
        std::unique_lock lock(model_->mutex_);
        // Past the last step, or once cancelled, every call answers nullopt, which ends the
        // stream.
        if (cancelled_ || index_ >= steps_->size())
            return std::nullopt;
        const auto& step = (*steps_)[index_];
        if (step.hold) {
            // held_ is raised before waiting so that waitUntilHeld and isHeld can see this answer,
            // and the notify wakes a test blocked in waitUntilHeld.
            ++model_->held_;
            model_->changed_.notify_all();
            // Each proceed() lets one held step go, also one that is reached only after the call.
            model_->changed_.wait(lock, [&] { return cancelled_ || model_->permits_ > 0; });
            --model_->held_;
            // A cancelled wait uses no permit, so the permit stays for another held step.
            if (!cancelled_)
                --model_->permits_;
            if (cancelled_)
                return std::nullopt;
        }
        // The index moves on before an error is thrown, so a later call continues with the
        // following step.
        ++index_;
        if (step.error)
            throw LanguageModelError(*step.error);
        // Only the copy of the snapshot is timed, as the model's own share of the work, and added
        // to the model's total.
        const double began = threadSeconds();
        std::string snapshot = step.snapshot;
        model_->snapshotSeconds_ += threadSeconds() - began;
        return snapshot;
    }

    void cancel() override
    {
        {
            std::lock_guard lock(model_->mutex_);
            cancelled_ = true;
            ++model_->cancels_;
        }
        // The notify comes after unlocking, so a next() blocked before a held step wakes, sees
        // cancelled_ and returns nullopt.
        model_->changed_.notify_all();
    }

private:
    std::shared_ptr<ScriptedLanguageModel> model_;
    std::shared_ptr<const std::vector<ScriptedLanguageModel::Step>> steps_;
    size_t index_ = 0;
    bool cancelled_ = false;
};

class ScriptedSession final : public LanguageModelSession {
public:
    explicit ScriptedSession(std::shared_ptr<ScriptedLanguageModel> model) : model_(std::move(model)) {}

    void prewarm(const std::string& promptPrefix) override
    {
        std::lock_guard lock(model_->mutex_);
        model_->prewarms_.push_back(promptPrefix);
    }

    std::shared_ptr<ResponseStream> streamResponse(const std::string& prompt) override
    {
        std::shared_ptr<const std::vector<ScriptedLanguageModel::Step>> steps;
        {
            std::lock_guard lock(model_->mutex_);
            model_->prompts_.push_back(prompt);
            // Only the shared pointer is copied, not the steps, so this answer sees the script
            // exactly as it stands now.
            steps = model_->script_;
        }
        return std::make_shared<ScriptedResponse>(model_, std::move(steps));
    }

private:
    std::shared_ptr<ScriptedLanguageModel> model_;
};

void ScriptedLanguageModel::setScript(std::vector<Step> steps)
{
    setScript(std::make_shared<const std::vector<Step>>(std::move(steps)));
}

void ScriptedLanguageModel::setScript(std::shared_ptr<const std::vector<Step>> steps)
{
    std::lock_guard lock(mutex_);
    script_.swap(steps); // the old script goes after the lock
}

void ScriptedLanguageModel::proceed()
{
    {
        std::lock_guard lock(mutex_);
        // Permits add up: a proceed() made before any step is held lets the next held step pass at
        // once, and two calls let two such steps pass.
        ++permits_;
    }
    changed_.notify_all();
}

bool ScriptedLanguageModel::waitUntilHeld()
{
    std::unique_lock lock(mutex_);
    // Bounded by testing::waitLimit; returns false when no answer reached a held step in that
    // time.
    return changed_.wait_for(lock, testing::waitLimit, [this] { return held_ > 0; });
}

bool ScriptedLanguageModel::isHeld() const
{
    std::lock_guard lock(mutex_);
    return held_ > 0;
}

int ScriptedLanguageModel::sessionsBuilt() const
{
    std::lock_guard lock(mutex_);
    return sessions_;
}

std::vector<std::string> ScriptedLanguageModel::prewarmPrefixes() const
{
    std::lock_guard lock(mutex_);
    return prewarms_;
}

std::vector<std::string> ScriptedLanguageModel::prompts() const
{
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::string ScriptedLanguageModel::lastInstructions() const
{
    std::lock_guard lock(mutex_);
    return instructions_;
}

double ScriptedLanguageModel::snapshotSeconds() const
{
    std::lock_guard lock(mutex_);
    return snapshotSeconds_;
}

std::vector<ExampleTurn> ScriptedLanguageModel::lastExamples() const
{
    std::lock_guard lock(mutex_);
    return examples_;
}

int ScriptedLanguageModel::cancels() const
{
    std::lock_guard lock(mutex_);
    return cancels_;
}

std::shared_ptr<LanguageModelSession> ScriptedLanguageModel::makeSession(const std::string& instructions,
                                                                         const std::vector<ExampleTurn>& examples)
{
    // While an unavailability reason is set, no session is made and nothing is recorded.
    if (reason)
        return nullptr;
    {
        std::lock_guard lock(mutex_);
        ++sessions_;
        instructions_ = instructions;
        examples_ = examples;
    }
    // shared_from_this needs the model to be owned by a shared_ptr, and the session and its
    // answers keep it alive.
    return std::make_shared<ScriptedSession>(shared_from_this());
}

} // namespace parlane::platform
