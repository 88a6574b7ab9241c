/*
 * Derives every text and figure the capture deck shows from live store queries, the recording
 * coordinator and the hot-key kit. Beyond the start-dictation chord it keeps no display state of
 * its own: each accessor recomputes from its sources on every call, so the view simply re-reads
 * after a signal. Store changes, phase changes and chord changes all arrive as changed. Input
 * levels arrive separately as levelsChanged, so only the meter follows them.
 */
#include "studio/CaptureDeckModel.h"

#include "catalog/ModelRegistry.h"
#include "dictation/KeyBinds.h"
#include "dictation/TakeCommands.h"
#include "dictation/WaveformGeometry.h"
#include "model/Style.h"
#include "platform/async/NotificationCenter.h"
#include "platform/base/LocalDay.h"
#include "platform/hotkeys/HotKeyKit.h"

#include "platform/language/NumberText.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace parlane {

CaptureDeckModel::CaptureDeckModel(platform::ModelContainer& container, RecordingCoordinator& coordinator,
                                   ModelRegistry& registry, platform::HotKeyKit& hotKeys, Services services,
                                   QObject* parent)
    : QObject(parent), container_(container), coordinator_(coordinator), registry_(registry), hotKeys_(hotKeys),
      services_(std::move(services)), prefsArray_(container.mainContext()),
      customStyles_(container.mainContext(), platform::FetchDescriptor<CustomStyle>().sortBy("createdAt")),
      usageDays_(container.mainContext()), recordShortcut_(startDictationChord(hotKeys))
{
    // Empty services get defaults here, so later calls use them without checks; the default
    // lambdas hold the registry by reference.
    if (!services_.displayName)
        services_.displayName = [&registry](std::string_view id) { return registry.displayName(id); };
    if (!services_.engineStatus)
        services_.engineStatus = [&registry](bool usesSystemTranscriber, const std::string& modelID) {
            return currentTranscriptionEngine(usesSystemTranscriber, modelID, registry);
        };
    if (!services_.now)
        services_.now = [] { return std::chrono::system_clock::now(); };
    // Any change in preferences, custom Styles or usage rows re-renders the whole deck.
    for (LiveQueryBase* query : std::initializer_list<LiveQueryBase*>{&prefsArray_, &customStyles_, &usageDays_})
        connect(query, &LiveQueryBase::changed, this, &CaptureDeckModel::changed);
    connect(&coordinator_, &RecordingCoordinator::phaseChanged, this, &CaptureDeckModel::changed);
    // Levels get their own signal so that level updates reach the meter without re-rendering the
    // texts.
    connect(&coordinator_, &RecordingCoordinator::inputLevelsChanged, this, &CaptureDeckModel::levelsChanged);
    keyBinds_ = platform::NotificationCenter::defaultCenter().addObserver(kKeyBindsDidChange, [this](const auto&) {
        refreshRecordShortcut();
    });
    // The connection is queued, so the re-read runs from the event loop after the kit's signal
    // emission has returned, not inside it.
    connect(&hotKeys_, &platform::HotKeyKit::refusedChordGrabbed, this, &CaptureDeckModel::refreshRecordShortcut,
            Qt::QueuedConnection);
}

void CaptureDeckModel::refreshRecordShortcut()
{
    auto shortcut = startDictationChord(hotKeys_);
    // No signal is emitted when the chord is unchanged, so window activations and repeated
    // notifications cause no re-render.
    if (shortcut == recordShortcut_)
        return;
    recordShortcut_ = std::move(shortcut);
    emit changed();
}

std::shared_ptr<UserPreferences> CaptureDeckModel::preferences() const
{
    const auto& rows = prefsArray_.results();
    // Only the first preferences row is used. With none, callers fall back to defaults: the
    // default engine label and the default Style.
    return rows.empty() ? nullptr : rows.front();
}

bool CaptureDeckModel::isCapturing() const
{
    return parlane::isCapturing(phase());
}

std::string CaptureDeckModel::phaseWord(CapturePhase phase)
{
    switch (phase) {
    case CapturePhase::idle: return "Ready";
    case CapturePhase::recording: return "Recording";
    case CapturePhase::paused: return "Paused";
    case CapturePhase::transcribing: return "Transcribing";
    case CapturePhase::polishing: return "Polishing";
    }
    // Reached only by a value outside the listed phases.
    return "Ready";
}

bool CaptureDeckModel::isIdleWithoutEngine() const
{
    return phase() == CapturePhase::idle && !canStartTake();
}

std::string CaptureDeckModel::shownPhaseWord() const
{
    return isIdleWithoutEngine() ? "Not ready" : phaseWord(phase());
}

std::string CaptureDeckModel::headline() const
{
    switch (phase()) {
    case CapturePhase::idle:
        // When idle, the headline is the refusal if no take can start; otherwise it is the chord's
        // hint sentence, or the plain invitation when there is no hint.
        if (!canStartTake())
            return kNoSpeechEngineHere;
        return bindHint().value_or("Start dictation");
    case CapturePhase::recording: return "Listening\u2026";
    case CapturePhase::paused: return "Paused \u2014 the take is still open";
    case CapturePhase::transcribing: return "Transcribing what you said";
    case CapturePhase::polishing: return "Polishing";
    }
    return {};
}

std::optional<std::string> CaptureDeckModel::bindHint() const
{
    // A take already up can still be stopped with the chord.
    if (isIdleWithoutEngine())
        return std::nullopt;
    return parlane::bindHint(recordShortcut_.text, recordShortcut_.heldElsewhere);
}

TranscriptionEngineStatus CaptureDeckModel::chosenEngine() const
{
    // May pass a null preferences pointer when the store has no row.
    return chosenTranscriptionEngine(preferences().get(), services_.engineStatus);
}

bool CaptureDeckModel::canStartTake() const
{
    return dictationCanStart(chosenEngine(), registry_);
}

std::optional<std::string> CaptureDeckModel::hintWord() const
{
    // The hint word depends on bindHint, so it also vanishes when idle without an engine.
    if (!bindHint())
        return std::nullopt;
    if (phase() == CapturePhase::idle)
        return recordShortcut_.heldElsewhere ? "KEY TAKEN" : "START";
    if (isCapturing())
        return "STOP";
    return std::nullopt;
}

std::string CaptureDeckModel::engineLabel() const
{
    const auto prefs = preferences();
    // Checked in order: no preferences gives the default local label before any engine check, an
    // engine that cannot run gives "No engine", and only then does the provider decide.
    if (!prefs)
        return "Parakeet (Local)";
    // An engine that cannot run here is no engine: a take on it is refused before it records.
    if (chosenEngine().kind != TranscriptionEngineStatus::Kind::runnable)
        return "No engine";
    if (prefs->sttProviderChoice() == STTProvider::apple)
        return "Apple Speech";
    const std::string& id = prefs->selectedSTTModelID();
    // Falls back to the raw model ID when no display name is known.
    return services_.displayName(id).value_or(id);
}

std::string CaptureDeckModel::styleName() const
{
    const auto prefs = preferences();
    // Uses the current Style, else the preferences' default Style, else the app's default Style
    // when there are no preferences.
    const StyleID id = prefs ? prefs->currentStyleID().value_or(prefs->defaultStyleID()) : Style::defaultStyle().id;
    // Built-in Styles are matched first, then custom ones by raw ID. An ID matching neither, such
    // as a deleted custom Style, shows the default Style's name.
    if (const auto builtIn = Style::builtIn(id))
        return builtIn->displayName;
    for (const auto& custom : customStyles_.results())
        if (custom->id() == id.rawValue)
            return custom->name();
    return Style::defaultStyle().displayName;
}

std::string CaptureDeckModel::metaLine(bool besidePhaseWord) const
{
    // Example: idle with a usable engine gives "<engine> · Ready · STYLE: <style>". In the compact
    // form, when no take can start, the middle segment is empty, giving "<engine> · STYLE:
    // <style>".
    const std::string phase = besidePhaseWord && isIdleWithoutEngine() ? "" : shownPhaseWord() + " \u00B7 ";
    const std::string line = engineLabel() + " \u00B7 " + phase + "STYLE: " + styleName();
    // Upper-cased through QString, so non-ASCII characters in Style or model names are converted
    // too.
    return QString::fromStdString(line).toUpper().toStdString();
}

float CaptureDeckModel::loudness(float level)
{
    return waveformLoudness(level);
}

double CaptureDeckModel::barHeight(float level)
{
    // Heights run from 3 at loudness 0 to 28 at loudness 1, matching the meter's 28-pixel height.
    return 3.0 + 25.0 * double(loudness(level));
}

double CaptureDeckModel::barOpacity(float level)
{
    // Opacity runs from 0.45 at loudness 0 to 1 at loudness 1, so even a quiet live bar stays
    // visible.
    return 0.45 + 0.55 * double(loudness(level));
}

std::vector<CaptureDeckModel::Bar> CaptureDeckModel::bars() const
{
    const auto& levels = coordinator_.inputLevels();
    const bool live = phase() == CapturePhase::recording;
    const auto n = static_cast<long>(levels.size());
    // Always returns kBarCount bars; default-constructed ones are the idle, unlit bars.
    std::vector<Bar> out(kBarCount);
    for (int i = 0; i < kBarCount; ++i) {
        // Right-aligns the newest levels. With 10 levels, bars 0 to 19 get an index below 0 and
        // stay idle, while bars 20 to 29 show levels 0 to 9.
        const long index = n - kBarCount + i;
        // Outside recording every bar stays idle, even while paused.
        if (!live || index < 0 || index >= n)
            continue;
        out[i] = {true, barHeight(levels[index]), barOpacity(levels[index])};
    }
    return out;
}

platform::TimePoint CaptureDeckModel::weekCutoff(platform::TimePoint now)
{
    // Today plus the six days before it make a seven-day week that starts at a local midnight.
    return platform::startOfLocalDay(now, -6);
}

UsageTotals CaptureDeckModel::weekTotals() const
{
    const auto cutoff = weekCutoff(services_.now());
    std::vector<UsageLedger::Tally> tallies;
    // Only days starting on or after the cut-off count.
    for (const auto& day : usageDays_.results())
        if (day->dayStart() >= cutoff)
            tallies.push_back(UsageLedger::tally(*day));
    return UsageLedger::totals(tallies, cutoff);
}

std::optional<CaptureDeckModel::WeekFigures> CaptureDeckModel::weekFigures(const UsageTotals& totals)
{
    // An all-zero week gives none, which hides the figures.
    if (totals.words == 0 && totals.takes == 0 && totals.seconds == 0)
        return std::nullopt;
    // Minutes round to the nearest whole: 29 seconds gives 0 and shows "< 1 min", while 90 seconds
    // gives 2 and shows "2 min".
    const double minutes = std::round(totals.seconds / 60.0);
    return WeekFigures{platform::integerText(totals.words),
                       minutes < 1 ? "< 1 min" : std::to_string(static_cast<std::int64_t>(minutes)) + " min"};
}

void CaptureDeckModel::toggleTake()
{
    if (services_.commands)
        services_.commands->toggle(container_, false);
}

} // namespace parlane
