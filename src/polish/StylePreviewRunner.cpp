/*
 * Runs a Style's preview on a sample. run plans the rehearsal and either settles at once, as
 * verbatim or refused, or starts a coroutine task that streams partial text into state_ and ends
 * as done or failed. The state, the fingerprint the preview ran against and the fall-back flag are
 * each changed through write, and tell emits one signal per changed field. A new run or reset
 * cancels the previous task. The lifetime guard keeps a task from touching the runner once it is
 * destroyed.
 */
#include "polish/StylePreviewRunner.h"

#include "polish/PolishOverflowGuard.h"

#include <functional>

namespace parlane {

std::string previewFingerprint(const Style& style)
{
    constexpr std::string_view separator = "\x1F";
    // For example, a normalizing style with no engine and no profile gives "normalize:true", a
    // separator, "engine:default", and a separator.
    std::string fingerprint = style.normalizesBeforePolish ? "normalize:true" : "normalize:false";
    fingerprint += separator;
    fingerprint += "engine:";
    fingerprint += style.engine ? style.engine->toRaw() : std::string("default");
    fingerprint += separator;
    // Without a prompt profile, nothing follows the engine field. Otherwise the overlay comes
    // first, then each allowance after its own separator.
    if (style.promptProfile) {
        fingerprint += style.promptProfile->overlay;
        for (const StyleAllowance allowance : style.promptProfile->allowances) {
            fingerprint += separator;
            fingerprint += toRaw(allowance);
        }
    }
    return fingerprint;
}

StylePreviewRunner::StylePreviewRunner(ModelRegistry& registry, PolishRehearsal::Engines engines,
                                       platform::TaskScope* tasks, QObject* parent)
    : QObject(parent), registry_(registry), engines_(engines), tasks_(tasks)
{
}

StylePreviewRunner::~StylePreviewRunner()
{
    // Ending the lifetime first makes every guard false, so a task still running stops writing
    // even before its cancellation takes effect.
    lifetime_.end();
    if (task_)
        task_->cancel();
}

void StylePreviewRunner::run(const Style& style, std::string_view sample, const UserPreferences* preferences)
{
    // The earlier preview is cancelled before the new plan is made, and its cancel checks keep its
    // late results from landing.
    if (task_)
        task_->cancel();
    PolishRehearsal::Plan plan = PolishRehearsal::plan(style, sample, preferences, registry_);

    // Every field is written before an observer is told: none reads the new fall-back beside the old state.
    Changes changes;
    if (const auto* verbatim = plan.asVerbatim()) {
        changes.fellBack = write(fellBackToAppEngine_, false);
        changes.state = write(state_, State::done(verbatim->text));
        changes.ranAgainst = write(ranAgainst_, std::optional<std::string>(previewFingerprint(style)));
        tell(changes);
        return;
    }
    if (const auto* refused = plan.asRefused()) {
        // A refused plan leaves ranAgainst_ as it was. It counts as a fall-back only when an
        // engine was resolved and fell back to the default.
        changes.fellBack = write(fellBackToAppEngine_, refused->engine && refused->engine->didFallBackToDefault);
        changes.state = write(state_, State::failed(refused->message));
        tell(changes);
        return;
    }

    // Only the ready case remains by this point.
    PolishRehearsal::Ready ready = *plan.asReady();
    changes.fellBack = write(fellBackToAppEngine_, ready.engine.didFallBackToDefault);
    changes.state = write(state_, State::running({}));
    changes.ranAgainst = write(ranAgainst_, std::optional<std::string>(previewFingerprint(style)));
    tell(changes);

    // Style, ready and the guard are captured by value, so the task does not depend on the
    // caller's arguments. self is touched only while the guard holds.
    auto preview = [self = this, guard = lifetime_.guard(), style, ready = std::move(ready),
                    engines = engines_](std::stop_token cancel) -> QCoro::Task<void> {
        // A preview replaced before it first ran must not write over the newer one's state.
        if (cancel.stop_requested())
            co_return;
        // A sample too long for the engine is shown unchanged, with the overflow reason, and is
        // not rehearsed.
        if (auto overflow = PolishOverflowGuard::overflowVerdict(ready.sample, ready.engine.provider, style)) {
            if (guard)
                self->setState(State::done(ready.sample, overflow->reason));
            co_return;
        }
        if (guard)
            self->setState(State::running({}));

        std::function<void(const std::string&)> showPartial = [self, guard, cancel](const std::string& partial) {
            // Partials are dropped once cancelled, so a replaced preview cannot show stale text
            // over the newer one.
            if (guard && !cancel.stop_requested())
                self->setState(State::running(partial));
        };
        // Built outside the co_await: g++ 12 destroys temporaries inside one twice.
        QCoro::Task<RehearsalOutcome> rehearsal =
            PolishRehearsal::rehearse(ready, style, std::move(showPartial), cancel, engines);
        RehearsalOutcome outcome = co_await std::move(rehearsal);
        // A cancelled rehearsal returns Nothing, which matches neither branch below and leaves the
        // state as it was.
        if (!guard)
            co_return;
        if (const auto* finished = outcome.asFinished())
            self->setState(State::done(finished->text, finished->reason, finished->rejected));
        else if (const auto* failed = outcome.asFailed())
            self->setState(State::failed(failed->message));
    };
    // task_ keeps the handle so that a later run, reset or destructor can cancel it.
    task_ = platform::startIn(tasks_, std::move(preview));
}

void StylePreviewRunner::reset()
{
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    Changes changes;
    // Reset returns all three fields to their starting values and signals only the ones that
    // changed.
    changes.state = write(state_, State::idle());
    changes.ranAgainst = write(ranAgainst_, std::optional<std::string>());
    changes.fellBack = write(fellBackToAppEngine_, false);
    tell(changes);
}

bool StylePreviewRunner::isStale(std::string_view signature) const
{
    // A running preview is never stale. Otherwise it is stale when it never ran, or ran against
    // another signature.
    if (state_.asRunning())
        return false;
    return !ranAgainst_ || *ranAgainst_ != signature;
}

void StylePreviewRunner::setState(State state)
{
    // The signal is emitted only when write reports a change, so setting an equal state is silent.
    if (write(state_, std::move(state)))
        emit stateChanged();
}

void StylePreviewRunner::tell(const Changes& changes)
{
    // Signals go out in a fixed order, state first, and only after every field has been written.
    if (changes.state)
        emit stateChanged();
    if (changes.ranAgainst)
        emit ranAgainstChanged();
    if (changes.fellBack)
        emit fellBackToAppEngineChanged();
}

} // namespace parlane
