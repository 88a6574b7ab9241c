#pragma once
// The polish step of a take and the one evaluation it shares with re-polishing a stored take: the overflow guard,
// the engine's start by provider, reading its events to the end, and the verdict on what it wrote.

#include "dictation/PolishEngines.h"
#include "model/DictationSession.h"
#include "model/PolishOutcome.h"
#include "model/ResolvedPolishEngine.h"
#include "model/Style.h"
#include "platform/async/AsyncStream.h"
#include "platform/language/LanguageRecognizer.h"
#include "polish/PolishStreamEvent.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace parlane {

class RecordingCoordinator;

class UserPreferences;

// The engine that serves `style` now, judged by what `engines` can run: the local service's installed models and
// the on-device service's model. Without a local service no local model can run, without an on-device service
// no on-device model.
ResolvedPolishEngine resolvePolishEngine(const Style& style, const UserPreferences* preferences,
                                         const PolishEngines& engines);

// The polish model id an outcome is recorded with: the on-device model's id, else the local id (none without one).
std::optional<std::string> polishModelID(const ResolvedPolishEngine& engine);

// Starts the engine on the service of its provider among `engines` and hands back its events, or the
// `engineUnavailable` outcome that stands when no run can start (on-device model unavailable, local engine without
// a model id, no service of the provider).
std::variant<platform::AsyncStream<PolishStreamEvent>, PolishOutcome> startPolishEngine(
    const PolishEngines& engines, const ResolvedPolishEngine& engine, const std::string& transcript,
    const Style& style);

struct PolishEvaluationOptions {
    // A stop request abandons the evaluation: no further event is read and no outcome is given.
    std::stop_token stop;
    // Called after each token with the raw text streamed so far.
    std::function<void(const std::string&)> onText;
};

// Reads the stream to its end (or until `options.stop`) and judges what it wrote: the cleaned rewrite with the terms
// put back and the checks passed, or `transcript` with the reason it was refused; none when stopped. `languages`
// (the engine's, which outlives the read) tells the languages of the transcript and the rewrite.
QCoro::Task<std::optional<PolishOutcome>> readPolishStream(platform::AsyncStream<PolishStreamEvent> stream,
                                                           std::string transcript, Style style,
                                                           std::vector<std::string> terms,
                                                           const platform::LanguageRecognizer& languages,
                                                           PolishEvaluationOptions options = {});

// Overflow guard, engine start, the event loop and the verdict, in that order. Main thread. Gives the outcome to
// record, or none when `options.stop` was requested (checked after the guard, at an engine that cannot start,
// before each event and after the stream ends). A stream that never ends is ended by its engine's own limits.
QCoro::Task<std::optional<PolishOutcome>> evaluatePolish(PolishEngines engines, ResolvedPolishEngine engine,
                                                         std::string transcript,
                                                         Style style, std::vector<std::string> terms,
                                                         PolishEvaluationOptions options = {});

// The polish step of a take whose record is saved: the phase of the take's `coordinator` becomes `polishing`, then
// exactly one outcome is recorded on `record` (accepted rewrite, or `transcript` with the reason it was refused).
// `terms` are the replacement words the before-polish dictionary pass matched, in the dictionary's order. Does not
// save and never fails. Main thread.
QCoro::Task<void> polishTake(RecordingCoordinator& coordinator, PolishEngines engines,
                             std::shared_ptr<DictationSession> record, ResolvedPolishEngine engine,
                             std::string transcript, Style style, std::vector<std::string> terms);

} // namespace parlane
