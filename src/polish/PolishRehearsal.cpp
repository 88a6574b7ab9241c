/*
 * Plans and runs a Style preview in three steps. plan trims the sample and settles on showing it
 * unchanged, refusing with a message, or a Ready run on the resolved engine. rehearse takes only
 * that Ready, starts the matching engine's stream, forwards partial output and awaits the end.
 * judge then turns the finished stream into an outcome, using the language recognizer of the
 * engine that actually ran. No state is kept between calls.
 */
#include "polish/PolishRehearsal.h"

#include "catalog/ModelRegistry.h"
#include "model/UserPreferences.h"
#include "platform/language/UnicodeText.h"
#include "polish/AppleIntelligenceAvailability.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishEngineError.h"
#include "polish/PolishEngineResolution.h"
#include "polish/PolishOutcome.h"
#include "polish/PolishService.h"
#include "polish/PolishStreamReading.h"
#include "polish/PolishTextCleaners.h"

namespace parlane {

namespace {

namespace unicode = platform::unicode;

// Builds a refusal made after an engine was resolved, so unlike plan's early refusals it carries
// that engine in the Refused value.
PolishRehearsal::Plan refused(const std::string& message, std::optional<ResolvedPolishEngine> engine)
{
    // Shown as the engine's own unavailable error, whose user text is the message itself.
    return {PolishRehearsal::Plan::Refused{PolishEngineError::unavailable(message).errorDescription(),
                                           std::move(engine)}};
}

} // namespace

PolishRehearsal::Plan PolishRehearsal::plan(const Style& style, std::string_view sample,
                                            const UserPreferences* preferences, ModelRegistry& registry)
{
    // The sample is trimmed once here. The trimmed text is what Verbatim shows and what Ready
    // carries, so a sample of only spaces and newlines counts as empty.
    const std::string trimmed(unicode::trimWhitespaceAndNewlines(sample));
    if (trimmed.empty())
        return {Plan::Refused{std::string(emptySampleMessage), std::nullopt}};
    // The order of checks decides the result. An empty sample is refused even for a Style without
    // a prompt profile, and such a Style is shown verbatim even when no preferences exist.
    if (!style.promptProfile)
        return {Plan::Verbatim{trimmed}};
    if (!preferences)
        return {Plan::Refused{std::string(noPreferencesMessage), std::nullopt}};

    ResolvedPolishEngine engine = resolvePolishEngine(style, preferences, registry);
    // For the apple provider only the system's on-device model availability can refuse. Any other
    // provider needs a local model id.
    if (engine.provider == PolishProvider::apple) {
        if (auto message = appleIntelligenceUnavailableMessage(*registry.systemEngines().languageModel))
            return refused(*message, std::move(engine));
    } else if (!engine.localModelID) {
        // An empty id is still an id: the local service reports it as a missing model.
        return refused(std::string(noPolishModelDetail), std::move(engine));
    }
    return {Ready{trimmed, std::move(engine)}};
}

// An engine error wins over everything else, and its description becomes the failure message.
RehearsalOutcome PolishRehearsal::judge(const PolishStreamResult& stream, std::string_view sample, const Style& style,
                                        const platform::LanguageRecognizer& languages)
{
    if (stream.error)
        return RehearsalOutcome::failed(stream.error->errorDescription());
    // The cleaned, trimmed text only detects an empty answer and, on a fall-back, is passed as the
    // third argument of finished.
    std::string cleaned(unicode::trimWhitespaceAndNewlines(cleanPolishOutput(stream.text)));
    // An empty answer fails only when the stream ended normally. A stopped or incomplete stream
    // with no text still goes on to the verdict.
    if (cleaned.empty() && !stream.stopReason && !stream.incomplete)
        return RehearsalOutcome::failed(std::string(emptyOutputMessage));

    // When the verdict falls back, its text and reason are reported together with the cleaned
    // engine output; otherwise only its text is.
    PolishOutcome verdict = polishVerdict(stream, sample, style, {}, languages);
    if (verdict.didFallBack)
        return RehearsalOutcome::finished(std::move(verdict.text), verdict.reason, std::move(cleaned));
    return RehearsalOutcome::finished(std::move(verdict.text));
}

QCoro::Task<RehearsalOutcome> PolishRehearsal::rehearse(Ready ready, Style style,
                                                        std::function<void(const std::string& partial)> onPartial,
                                                        std::stop_token cancel, Engines engines)
{
    std::optional<platform::AsyncStream<PolishStreamEvent>> events;
    // Each branch starts the stream on a different service, so both the stream and the recognizer
    // are filled in by whichever branch runs.
    const platform::LanguageRecognizer* languages = nullptr; // the engine's that runs
    if (ready.engine.provider == PolishProvider::apple) {
        ApplePolishService* apple = engines.apple;
        // A missing engine is reported with the same message plan gives for missing preferences.
        if (!apple)
            co_return RehearsalOutcome::failed(std::string(noPreferencesMessage));
        events = apple->startPolish(ready.sample, style);
        languages = &apple->languages();
    } else {
        PolishService* local = engines.local;
        if (!local)
            co_return RehearsalOutcome::failed(std::string(noPreferencesMessage));
        // The service stops a local run in progress and marks the local engine live, as for a take.
        events = local->startPolish(ready.sample, style, ready.engine.localModelID.value_or(std::string()));
        languages = &local->languages();
    }

    // The engine's run is left to end by itself, or to the next start on that engine.
    auto reading = readPolishEvents(std::move(*events), cancel, std::move(onPartial));
    // A stop request on cancel yields no result, which becomes an empty outcome rather than a
    // failure.
    std::optional<PolishStreamResult> stream = co_await std::move(reading);
    if (!stream)
        co_return RehearsalOutcome::nothing();
    co_return judge(*stream, ready.sample, style, *languages);
}

} // namespace parlane
