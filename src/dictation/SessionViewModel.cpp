#include "dictation/SessionViewModel.h"

#include "dictation/TakePolish.h"
#include "model/DictionaryReplacer.h"
#include "model/StyleRoster.h"
#include "platform/async/TaskScope.h"
#include "platform/language/UnicodeText.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"
#include "polish/PolishEngineResolution.h"

namespace parlane {

SessionViewModel::SessionViewModel(std::shared_ptr<DictationSession> session, PolishEngines engines,
                                   platform::TaskScope* tasks, QObject* parent)
    : QObject(parent), session_(std::move(session)), engines_(engines), tasks_(tasks)
{
}

SessionViewModel::~SessionViewModel()
{
    lifetime_.end();
    polishTask_.cancel();
}

void SessionViewModel::setSession(std::shared_ptr<DictationSession> session)
{
    if (session_ == session)
        return;
    session_ = std::move(session);
    emit sessionChanged();
}

void SessionViewModel::setIsPolishing(bool polishing)
{
    if (isPolishing_ == polishing)
        return;
    isPolishing_ = polishing;
    emit isPolishingChanged(polishing);
}

void SessionViewModel::setPolishingTokens(std::string tokens)
{
    if (polishingTokens_ == tokens)
        return;
    polishingTokens_ = std::move(tokens);
    emit polishingTokensChanged(polishingTokens_);
}

void SessionViewModel::startRepolish(std::shared_ptr<UserPreferences> preferences,
                                     std::vector<std::shared_ptr<WordReplacement>> replacements,
                                     std::optional<Style> style, platform::ModelContext& context)
{
    polishTask_.cancel();
    setIsPolishing(true);
    setPolishingTokens({});
    auto repolish = [this, preferences = std::move(preferences), replacements = std::move(replacements),
                     style = std::move(style), &context](std::stop_token stop) {
        return repolishAndSave(preferences, replacements, style, context, std::move(stop));
    };
    polishTask_ = platform::startIn(tasks_, std::move(repolish));
    emit polishTaskChanged();
}

QCoro::Task<void> SessionViewModel::repolishAndSave(std::shared_ptr<UserPreferences> preferences,
                                                    std::vector<std::shared_ptr<WordReplacement>> replacements,
                                                    std::optional<Style> style, platform::ModelContext& context,
                                                    std::stop_token stop)
{
    // What follows the wait touches the take and the context, not the view model, which may have gone meanwhile
    // (then the re-polish was cancelled and recorded nothing).
    const auto record = session_;
    auto work = repolish(std::move(preferences), std::move(replacements), std::move(style), context, std::move(stop));
    const bool recorded = co_await std::move(work);
    if (!recorded || record->isDeleted())
        co_return;
    try {
        context.save();
    } catch (const platform::StoreError&) {
        // The changes stay in the context for the next save.
    }
}

QCoro::Task<bool> SessionViewModel::repolish(std::shared_ptr<UserPreferences> preferences,
                                             std::vector<std::shared_ptr<WordReplacement>> replacements,
                                             std::optional<Style> style, platform::ModelContext& context,
                                             std::stop_token stop)
{
    const std::uint64_t run = ++repolishes_;
    const auto guard = lifetime_.guard();
    const auto record = session_;
    const PolishEngines engines = engines_;

    // The before-polish pass only finds the terms to protect; its hits were counted when the take was made.
    const DictionaryResult corrected = DictionaryReplacer::apply(replacements, record->rawTranscript(), false);
    std::vector<std::string> terms;
    for (const auto& entry : replacements)
        if (corrected.hits.contains(entry->id()))
            terms.push_back(entry->replacementWord());

    if (!style) {
        const StyleID id = preferences ? preferences->currentStyleID().value_or(preferences->defaultStyleID())
                                       : Style::defaultStyle().id;
        style = StyleRoster::resolve(id, context);
    }

    // Nothing to polish: Verbatim, or a take stored without its transcript (a rewrite of nothing would be
    // invented text, and every check lets an empty transcript pass).
    const bool blank = platform::unicode::trimWhitespaceAndNewlines(corrected.text).empty();
    bool recorded = false;
    if (style->promptProfile && !blank) {
        const ResolvedPolishEngine engine = resolvePolishEngine(*style, preferences.get(), engines);
        PolishEvaluationOptions options{stop, [this, guard](const std::string& text) {
                                            if (guard)
                                                setPolishingTokens(text);
                                        }};
        auto evaluation = evaluatePolish(engines, engine, corrected.text, *style, std::move(terms), std::move(options));
        const auto outcome = co_await std::move(evaluation);
        // A take deleted while it ran gets nothing: writing would touch a record the store no longer holds.
        if (outcome && !record->isDeleted()) {
            record->recordRepolish(*outcome, polishModelID(engine), style);
            record->applyDictionary(replacements, false);
            recorded = true;
        }
    }

    if (guard && repolishes_ == run) {
        setIsPolishing(false);
        setPolishingTokens({});
    }
    co_return recorded;
}

} // namespace parlane
