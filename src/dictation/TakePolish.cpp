/*
 * Picks, starts and judges the polish engine of a take or a re-polish. resolvePolishEngine decides
 * the engine from whichever services exist. startPolishEngine either opens that provider's event
 * stream or returns an engineUnavailable outcome that keeps the transcript. readPolishStream reads
 * the events and hands back a verdict. evaluatePolish chains the overflow guard, the start and the
 * read, giving no outcome once its stop token is requested. polishTake sets the coordinator's
 * phase and records the one outcome on the take's record.
 */
#include "dictation/TakePolish.h"

#include "catalog/Engine.h"
#include "dictation/RecordingCoordinator.h"
#include "polish/AppleIntelligenceAvailability.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishAcceptanceChecks.h"
#include "polish/PolishEngineError.h"
#include "polish/PolishOutcome.h"
#include "polish/PolishEngineResolution.h"
#include "polish/PolishOverflowGuard.h"
#include "polish/PolishService.h"
#include "polish/PolishStreamReading.h"

namespace parlane {

ResolvedPolishEngine resolvePolishEngine(const Style& style, const UserPreferences* preferences,
                                         const PolishEngines& engines)
{
    // With a local service, its registry decides. Without one, the only input is whether an
    // on-device service exists and its model is available.
    if (engines.local)
        return resolvePolishEngine(style, preferences, engines.local->registry());
    const PolishEngineAvailability onDeviceOnly{engines.onDevice && engines.onDevice->model().isAvailable(), {}};
    return resolvePolishEngine(style, preferences, onDeviceOnly);
}

std::optional<std::string> polishModelID(const ResolvedPolishEngine& engine)
{
    // The on-device provider is always recorded under the catalog's fixed model id, whatever
    // localModelID holds.
    if (engine.provider == PolishProvider::apple)
        return std::string(Engine::appleFoundationModelID);
    return engine.localModelID;
}

std::variant<platform::AsyncStream<PolishStreamEvent>, PolishOutcome> startPolishEngine(
    const PolishEngines& engines, const ResolvedPolishEngine& engine, const std::string& transcript,
    const Style& style)
{
    // Every refusal keeps the transcript word for word and carries a detail text that says why no
    // engine could run.
    auto unavailable = [&](std::string detail) {
        return PolishOutcome::fellBack(transcript, PolishFallbackReason::engineUnavailable, std::move(detail));
    };
    // An on-device engine with no on-device service, or a local engine with an id but no local
    // service, falls through to the final refusal below.
    if (engine.provider == PolishProvider::apple) {
        if (engines.onDevice) {
            if (auto message = appleIntelligenceUnavailableMessage(engines.onDevice->model()))
                return unavailable(PolishEngineError::unavailable(*message).errorDescription());
            return engines.onDevice->startPolish(transcript, style);
        }
    } else {
        // An id that is empty or names no installed file still goes to the service, which reports it missing.
        if (!engine.localModelID)
            return unavailable(std::string(noPolishModelDetail));
        if (engines.local)
            return engines.local->startPolish(transcript, style, engine.localModelID);
    }
    // Only outside the application, which gives both services to every take.
    return unavailable(PolishEngineError::inferenceFailed("no polish service").errorDescription());
}

QCoro::Task<std::optional<PolishOutcome>> evaluatePolish(PolishEngines engines, ResolvedPolishEngine engine,
                                                         std::string transcript,
                                                         Style style, std::vector<std::string> terms,
                                                         PolishEvaluationOptions options)
{
    const std::stop_token stop = options.stop;
    // A transcript the guard finds too long for this provider and Style ends here with the guard's
    // outcome, and no engine is started.
    if (auto overflow = PolishOverflowGuard::overflowVerdict(transcript, engine.provider, style))
        co_return stop.stop_requested() ? std::nullopt : std::move(overflow);

    auto started = startPolishEngine(engines, engine, transcript, style);
    // An engine that could not start still gives its fallback outcome, unless a stop was requested
    // meanwhile.
    if (auto* outcome = std::get_if<PolishOutcome>(&started))
        co_return stop.stop_requested() ? std::nullopt : std::optional<PolishOutcome>(std::move(*outcome));
    // A stream comes only from the service of the engine's provider, which judges its languages.
    const platform::LanguageRecognizer& languages =
        engine.provider == PolishProvider::apple ? engines.onDevice->languages() : engines.local->languages();
    // The dereference on the line above holds because a stream only comes from a service that
    // exists, as startPolishEngine shows.
    auto read =
        readPolishStream(std::get<platform::AsyncStream<PolishStreamEvent>>(std::move(started)), std::move(transcript),
                         std::move(style), std::move(terms), languages, std::move(options));
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<PolishOutcome>> readPolishStream(platform::AsyncStream<PolishStreamEvent> stream,
                                                           std::string transcript, Style style,
                                                           std::vector<std::string> terms,
                                                           const platform::LanguageRecognizer& languages,
                                                           PolishEvaluationOptions options)
{
    auto reading = readPolishEvents(std::move(stream), options.stop, std::move(options.onText));
    const std::optional<PolishStreamResult> result = co_await std::move(reading);
    // An empty result means the read was stopped, so no verdict is formed.
    if (!result)
        co_return std::nullopt;
    // The verdict checks the streamed text against the original transcript, the Style, the kept
    // terms and the languages the engine recognizes.
    co_return polishVerdict(*result, transcript, style, terms, languages);
}

QCoro::Task<void> polishTake(RecordingCoordinator& coordinator, PolishEngines engines,
                             std::shared_ptr<DictationSession> record, ResolvedPolishEngine engine,
                             std::string transcript, Style style, std::vector<std::string> terms)
{
    // The phase is set before evaluating, so the coordinator shows polishing for the whole engine
    // run.
    coordinator.setPhase(CapturePhase::polishing);
    const auto modelID = polishModelID(engine);
    // A take's polish is ended only through its engine, so it looks at no stop request.
    auto evaluation = evaluatePolish(engines, engine, transcript, style, std::move(terms));
    const auto outcome = co_await std::move(evaluation);
    // Only the record in memory changes here; saving it is left to the caller.
    if (outcome)
        record->recordPolish(*outcome, modelID, style);
}

} // namespace parlane
