#include "polish/StylePreviewRunner.h"

#include "polish/PolishOverflowGuard.h"

#include <functional>

namespace parlane {

std::string previewFingerprint(const Style& style)
{
    constexpr std::string_view separator = "\x1F";
    std::string fingerprint = style.normalizesBeforePolish ? "normalize:true" : "normalize:false";
    fingerprint += separator;
    fingerprint += "engine:";
    fingerprint += style.engine ? style.engine->toRaw() : std::string("default");
    fingerprint += separator;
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
    lifetime_.end();
    if (task_)
        task_->cancel();
}

void StylePreviewRunner::run(const Style& style, std::string_view sample, const UserPreferences* preferences)
{
    if (task_)
        task_->cancel();
    PolishRehearsal::Plan plan = PolishRehearsal::plan(style, sample, preferences, registry_);

    if (const auto* verbatim = plan.asVerbatim()) {
        setFellBackToAppEngine(false);
        setState(State::done(verbatim->text));
        setRanAgainst(previewFingerprint(style));
        return;
    }
    if (const auto* refused = plan.asRefused()) {
        setFellBackToAppEngine(refused->engine && refused->engine->didFallBackToDefault);
        setState(State::failed(refused->message));
        return;
    }

    PolishRehearsal::Ready ready = *plan.asReady();
    setFellBackToAppEngine(ready.engine.didFallBackToDefault);
    setState(State::running({}));
    setRanAgainst(previewFingerprint(style));

    auto preview = [self = this, guard = lifetime_.guard(), style, ready = std::move(ready),
                    engines = engines_](std::stop_token cancel) -> QCoro::Task<void> {
        // A preview replaced before it first ran must not write over the newer one's state.
        if (cancel.stop_requested())
            co_return;
        if (auto overflow = PolishOverflowGuard::overflowVerdict(ready.sample, ready.engine.provider, style)) {
            if (guard)
                self->setState(State::done(ready.sample, overflow->reason));
            co_return;
        }
        if (guard)
            self->setState(State::running({}));

        std::function<void(const std::string&)> showPartial = [self, guard, cancel](const std::string& partial) {
            if (guard && !cancel.stop_requested())
                self->setState(State::running(partial));
        };
        // Built outside the co_await: g++ 12 destroys temporaries inside one twice.
        QCoro::Task<RehearsalOutcome> rehearsal =
            PolishRehearsal::rehearse(ready, style, std::move(showPartial), cancel, engines);
        RehearsalOutcome outcome = co_await std::move(rehearsal);
        if (!guard)
            co_return;
        if (const auto* finished = outcome.asFinished())
            self->setState(State::done(finished->text, finished->reason, finished->rejected));
        else if (const auto* failed = outcome.asFailed())
            self->setState(State::failed(failed->message));
    };
    task_ = platform::startIn(tasks_, std::move(preview));
}

void StylePreviewRunner::reset()
{
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    setState(State::idle());
    setRanAgainst(std::nullopt);
    setFellBackToAppEngine(false);
}

bool StylePreviewRunner::isStale(std::string_view signature) const
{
    if (state_.asRunning())
        return false;
    return !ranAgainst_ || *ranAgainst_ != signature;
}

void StylePreviewRunner::setState(State state)
{
    if (state_ == state)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void StylePreviewRunner::setRanAgainst(std::optional<std::string> fingerprint)
{
    if (ranAgainst_ == fingerprint)
        return;
    ranAgainst_ = std::move(fingerprint);
    emit ranAgainstChanged();
}

void StylePreviewRunner::setFellBackToAppEngine(bool value)
{
    if (fellBackToAppEngine_ == value)
        return;
    fellBackToAppEngine_ = value;
    emit fellBackToAppEngineChanged();
}

} // namespace parlane
