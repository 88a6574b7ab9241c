/*
 * Drives the onboarding sheet: prepare() reloads the store, reads the permissions and installed
 * models, picks an engine, checks the system transcriber's language and, on its first run, settles
 * the pages. The store's change signals and every setter feed `changed`, and derived values such
 * as readiness, continueReason and the key row's refusal are computed on demand, not cached.
 * Waiting work runs as coroutines that hold a lifetime_ guard and test it after each await, so a
 * model destroyed mid-wait is not touched on resumption. Skip, Continue and Start Dictating write
 * into the preferences record and save, dropping store errors.
 */
#include "app/OnboardingModel.h"

#include "app/HotKeyProbe.h"
#include "app/SettingsLinks.h"
#include "catalog/CurrentAvailability.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/AppleTranscriptionService.h"
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/speech/SpeechTranscriber.h"
#include "platform/store/StoreError.h"

#include <algorithm>
#include <stdexcept>

namespace parlane {

using OnboardingFlow::Language;
using OnboardingFlow::Step;

namespace {

// Runs the whole install on a worker. The lambda owns the backend pointer and a copy of the
// locale, so neither depends on the caller's frame while the coroutine is suspended. A locale for
// which the backend makes no transcriber throws instead of installing.
QCoro::Task<void> installSystemLanguage(std::shared_ptr<platform::SpeechTranscriber> backend, platform::Locale locale)
{
    auto install = [backend = std::move(backend), locale] {
        const auto transcriber = backend->makeTranscriber(locale);
        if (!transcriber)
            throw std::runtime_error("The system has no speech transcriber for " + locale.identifier() + ".");
        installSpeechAssets(*backend, *transcriber, locale, {});
    };
    co_await platform::onWorker(install);
}

} // namespace

// Permissions, keys and settings are captured by reference, so they must outlive the returned
// services; the transcriber pointer is shared into each lambda that needs it. trayShown stays
// empty, which trayShown() counts as a shown tray, and tasks stays null.
OnboardingServices OnboardingServices::application(Permissions& permissions, platform::KeyEventPoster& keys,
                                                   platform::SystemSettings& settings,
                                                   std::shared_ptr<platform::SpeechTranscriber> transcriber)
{
    return {
        .microphoneAccess = [&permissions] { return permissions.microphoneAccess(); },
        .requestMicrophone = [&permissions] { return permissions.microphoneAccess(); },
        .microphoneCause = [&permissions] { return permissions.lastMicrophoneCause(); },
        .accessibilityTrusted = [&keys] { return keys.isTrusted(); },
        .localePlan = [transcriber] { return AppleSpeechLocale::currentPlan(transcriber); },
        .installLanguage =
            [transcriber](platform::Locale locale) { return installSystemLanguage(transcriber, std::move(locale)); },
        .openMicrophoneSettings = [&settings] { return parlane::openMicrophoneSettings(settings); },
    };
}

OnboardingModel::OnboardingModel(platform::ModelContext& context, ModelStoreViewModel& store,
                                 platform::HotKeyKit& hotKeys, const RecordingCoordinator& coordinator,
                                 OnboardingServices services, QObject* parent)
    : QObject(parent), context_(context), store_(store), hotKeys_(hotKeys), coordinator_(coordinator),
      services_(std::move(services)), keyCapture_(hotKeys, coordinator)
{
    // Every store signal that can alter the options, install states or progress is forwarded as
    // `changed`, so a bound view refreshes as a download advances or finishes without the model
    // tracking it.
    for (auto signal : {&ModelStoreViewModel::enginesChanged, &ModelStoreViewModel::downloadProgressChanged,
                        &ModelStoreViewModel::downloadingIDsChanged, &ModelStoreViewModel::failuresChanged,
                        &ModelStoreViewModel::installedIDsChanged})
        connect(&store_, signal, this, &OnboardingModel::changed);
}

// The lifetime ends before the capture stops, so a capture callback or a suspended coroutine
// resuming during teardown finds a dead guard and returns without touching the model.
OnboardingModel::~OnboardingModel()
{
    lifetime_.end();
    keyCapture_.stop();
}

// Shared by the setters: an equal value is ignored, so `changed` fires only on a real change and
// repeated refreshes with the same results publish nothing.
template <class T>
void OnboardingModel::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void OnboardingModel::setSteps(std::optional<std::vector<OnboardingFlow::Step>> steps) { assign(steps_, std::move(steps)); }
// Leaving a page cancels any chord capture under way before the new step is published, so a
// capture does not finish on a page that no longer shows it.
void OnboardingModel::setStep(OnboardingFlow::Step step)
{
    if (step == step_)
        return;
    stopKeyCapture();
    assign(step_, step);
}
void OnboardingModel::setEngineID(std::optional<std::string> id) { assign(engineID_, std::move(id)); }
void OnboardingModel::setLanguage(OnboardingFlow::Language language) { assign(language_, std::move(language)); }
void OnboardingModel::setMicrophoneAccess(MicrophonePermission::Access access) { assign(microphoneAccess_, access); }
void OnboardingModel::setAccessibilityGranted(bool granted) { assign(isAccessibilityGranted_, granted); }
void OnboardingModel::setCapturingKey(bool capturing) { assign(isCapturingKey_, capturing); }
void OnboardingModel::setKeyRefusal(std::optional<std::string> refusal) { assign(keyRefusal_, std::move(refusal)); }
void OnboardingModel::setKeyAvailable(std::optional<bool> available) { assign(isKeyAvailable_, available); }

// Bumps unconditionally, so a rebind publishes `changed` even when the refusal and availability
// came out equal to what they were.
void OnboardingModel::raiseKeyRevision()
{
    ++keyRevision_;
    emit changed();
}

// One option per store engine of the role, pairing id and built-in flag with the install state
// read now. Nothing is cached, so each call reflects the store as it stands.
std::vector<OnboardingFlow::EngineOption> OnboardingModel::options(EngineRole role) const
{
    std::vector<OnboardingFlow::EngineOption> options;
    for (const auto& engine : store_.engines(role))
        options.push_back({engine.id, engine.isBuiltIn, store_.installState(engine)});
    return options;
}

// Yields an engine only when an id is set, the store still knows it and its role is transcription;
// an id naming a polish engine counts as no choice.
std::optional<Engine> OnboardingModel::chosenEngine() const
{
    if (!engineID_)
        return std::nullopt;
    auto engine = store_.engine(*engineID_);
    if (!engine || engine->role != EngineRole::transcription)
        return std::nullopt;
    return engine;
}

std::optional<EngineInstallState> OnboardingModel::chosenState() const
{
    if (const auto engine = chosenEngine())
        return store_.installState(*engine);
    return std::nullopt;
}

// The record may be null when none can be fetched; the selection logic and the transcription
// options then decide which id the sheet starts with.
std::optional<std::string> OnboardingModel::initialEngineID() const
{
    const auto preferences = fetchPreferences(context_);
    return OnboardingFlow::initialEngineID(options(EngineRole::transcription),
                                           Engine::selectedID(EngineRole::transcription, preferences.get(), {}));
}

PolishChoice OnboardingModel::polishChoice() const
{
    const auto preferences = fetchPreferences(context_);
    return OnboardingPolishStep::polishChoice(options(EngineRole::polish), preferences.get(),
                                              store_.hardwareInfo().ramTier);
}

EngineReadiness OnboardingModel::readiness() const
{
    return OnboardingFlow::readiness(chosenState(), language_);
}

KeyBind OnboardingModel::dictationBind() const
{
    return OnboardingFlow::dictationBind(polishChoice());
}

// With no chosen engine the subject gets no display name and is worded from the language alone.
std::string OnboardingModel::subject() const
{
    const auto engine = chosenEngine();
    return OnboardingFlow::languageSubject(engine ? std::optional(engine->displayName) : std::nullopt, language_);
}

std::optional<std::string> OnboardingModel::continueReason() const
{
    return OnboardingFlow::continueReason(readiness(), subject());
}

std::optional<platform::KeyChord> OnboardingModel::dictationChord() const
{
    return hotKeys_.chord(startRecordingBindName());
}

std::string OnboardingModel::dictationChordText() const
{
    return chordText(hotKeys_, dictationChord());
}

OnboardingFlow::FirstTakeCopy OnboardingModel::firstTakeCopy() const
{
    return OnboardingFlow::firstTakeCopy(dictationChordText(), trayShown());
}

// A refusal left by the last rebind wins. Otherwise the row's own refusal comes from the dictation
// chord, the transcript-only bind and its chord (only when that bind exists), the last probe
// result and whether a tray shows.
std::optional<std::string> OnboardingModel::keyRowRefusal() const
{
    if (keyRefusal_)
        return keyRefusal_;
    const auto transcriptOnly = OnboardingFlow::transcriptOnlyBind();
    const auto transcriptOnlyChord = transcriptOnly ? hotKeys_.chord(transcriptOnly->name) : std::nullopt;
    return OnboardingFlow::keyRowRefusal(dictationChord(), dictationChordText(), transcriptOnly, transcriptOnlyChord,
                                         isKeyAvailable_, trayShown());
}

// False while a rebind refusal shows or a capture runs; true when there is no chord at all.
// Otherwise true only when the probe answered false, not unknown, and the transcript-only bind
// does not hold the same chord; e.g. isKeyAvailable_ as nullopt gives false.
bool OnboardingModel::keyRowRefusalRebinds() const
{
    if (keyRefusal_ || isCapturingKey_)
        return false;
    const auto chord = dictationChord();
    if (!chord)
        return true;
    const auto transcriptOnly = OnboardingFlow::transcriptOnlyBind();
    const bool sharedWithTranscriptOnly = transcriptOnly && hotKeys_.chord(transcriptOnly->name) == chord;
    return !sharedWithTranscriptOnly && isKeyAvailable_ == false;
}

// Each await is followed by a guard test because the sheet may close mid-way. The engine id is set
// only when none is chosen yet, so a later run keeps the user's pick.
QCoro::Task<void> OnboardingModel::prepare()
{
    const auto guard = lifetime_.guard();
    store_.refresh();
    co_await refreshPermissions();
    if (!guard)
        co_return;
    co_await store_.refreshInstalled();
    if (!guard)
        co_return;
    if (!engineID_)
        setEngineID(initialEngineID());
    co_await checkLanguage();
    // Pages are settled once: when steps_ is already set, a later prepare only refreshes state and
    // leaves the current page alone.
    if (!guard || steps_)
        co_return;
    // Ready engine, granted microphone and trusted accessibility skip the essentials page: the
    // steps hold only the first take, which back() then cannot leave.
    if (readiness() == EngineReadiness::ready && microphoneAccess_ == MicrophonePermission::Access::granted &&
        isAccessibilityGranted_) {
        setSteps(std::vector{Step::firstTake});
        setStep(Step::firstTake);
    } else {
        setSteps(std::vector{Step::essentials, Step::firstTake});
        setStep(Step::essentials);
    }
}

QCoro::Task<void> OnboardingModel::refreshPermissions()
{
    const auto guard = lifetime_.guard();
    // The callable is copied into the coroutine frame before the await rather than invoked through
    // services_ afterwards.
    auto read = services_.microphoneAccess;
    const auto access = co_await read();
    if (!guard)
        co_return;
    const bool denied = access == MicrophonePermission::Access::denied;
    // The cause is asked for only when access is denied and a cause callable exists; any other
    // answer resets it to empty.
    microphoneCause_ = denied && services_.microphoneCause ? services_.microphoneCause() : std::string();
    setMicrophoneAccess(access);
    setAccessibilityGranted(services_.accessibilityTrusted());
}

bool OnboardingModel::openMicrophoneSettings() const
{
    return services_.openMicrophoneSettings && services_.openMicrophoneSettings();
}

void OnboardingModel::requestMicrophone()
{
    // The task holds copies of the guard, the request callable and this. Once the request returns,
    // permissions are refreshed only if the model still lives; the stop token is not consulted.
    auto ask = [guard = lifetime_.guard(), self = this, request = services_.requestMicrophone](std::stop_token) -> QCoro::Task<void> {
        co_await request();
        if (guard)
            co_await self->refreshPermissions();
    };
    // When the services carry a scope, the task is kept there too, in addition to the model's own
    // scope.
    platform::keepIn(services_.tasks, tasks_.start(std::move(ask)));
}

QCoro::Task<void> OnboardingModel::checkLanguage()
{
    const auto guard = lifetime_.guard();
    const auto engine = chosenEngine();
    // Only a built-in engine whose install state is builtIn needs the locale check. No engine, a
    // local engine or any other state is ready at once, with no await.
    if (!engine || !engine->isBuiltIn || store_.installState(*engine).kind != EngineInstallState::Kind::builtIn) {
        setLanguage(Language::ready());
        co_return;
    }
    // Checking is published before the await, so the view shows it while the plan is worked out.
    setLanguage(Language::checking());
    auto plan = services_.localePlan;
    const auto answer = co_await plan();
    if (!guard)
        co_return;
    // Any plan kind other than needsInstall counts as ready.
    setLanguage(answer.kind == AppleSpeechLocale::Plan::Kind::needsInstall
                    ? Language::needsInstall(OnboardingFlow::languageName(answer.locale))
                    : Language::ready());
}

void OnboardingModel::installLanguage()
{
    // Acts only from needsInstall or failed, so a second tap while installing, checking or ready
    // does nothing.
    if (language_.kind != Language::Kind::needsInstall && language_.kind != Language::Kind::failed)
        return;
    // The name is kept so that a failure reports the same language the install started with.
    const std::string name = language_.name;
    setLanguage(Language::installing(name));
    // The locale is planned again inside the task rather than stored. Any exception from the plan
    // or the install ends in failed; success re-runs checkLanguage, so the state comes from a
    // fresh plan instead of being taken as ready.
    auto run = [guard = lifetime_.guard(), self = this, name, plan = services_.localePlan,
                install = services_.installLanguage](std::stop_token) -> QCoro::Task<void> {
        bool installed = false;
        try {
            const auto answer = co_await plan();
            co_await install(answer.locale);
            installed = true;
        } catch (...) {
        }
        // The sheet may have gone while the assets came: the download went on to its end all the same.
        if (!guard)
            co_return;
        if (installed)
            co_await self->checkLanguage();
        else
            self->setLanguage(Language::failed(name));
    };
    platform::keepIn(services_.tasks, tasks_.start(std::move(run)));
}

void OnboardingModel::continueToFirstTake()
{
    // The choice is saved before the page changes; saveTranscriptionChoice writes nothing unless
    // the chosen engine is ready.
    saveTranscriptionChoice();
    setStep(Step::firstTake);
}

void OnboardingModel::back()
{
    // Acts only when the steps include essentials; with the single-page set, or before prepare
    // settled the steps, it does nothing.
    if (steps_ && std::ranges::find(*steps_, Step::essentials) != steps_->end())
        setStep(Step::essentials);
}

void OnboardingModel::refreshKeyAvailability()
{
    // Probes the dictation bind alone and looks its result up by the start-recording name; a
    // missing entry leaves availability unknown (nullopt) rather than false.
    const auto probed = probeHotKeyAvailability(hotKeys_, {dictationBind()});
    const auto found = probed.find(startRecordingBindName().rawValue);
    setKeyAvailable(found == probed.end() ? std::nullopt : std::optional(found->second));
}

void OnboardingModel::beginKeyCapture()
{
    // The previous refusal is cleared and capturing is published before the capture starts. The
    // callback goes through the guard, so a chord arriving after the model is gone is dropped.
    setKeyRefusal(std::nullopt);
    setCapturingKey(true);
    keyCapture_.start([guard = lifetime_.guard(), this](std::optional<platform::KeyChord> chord) {
        if (guard)
            endKeyCapture(chord);
    });
}

void OnboardingModel::endKeyCapture(std::optional<platform::KeyChord> chord)
{
    setCapturingKey(false);
    // A cancelled capture only clears the capturing flag; the old chord, refusal and availability
    // stay.
    if (!chord)
        return;
    // Whether a recording is under way is passed on to assignChord; its result becomes the refusal
    // text or none, then the new chord is probed and the revision bumped.
    const auto result = assignChord(hotKeys_, *chord, startRecordingBindName().rawValue, coordinator_.isRecording());
    setKeyRefusal(OnboardingFlow::rebindRefusal(result, chordText(hotKeys_, chord)));
    refreshKeyAvailability();
    raiseKeyRevision();
}

void OnboardingModel::stopKeyCapture()
{
    keyCapture_.stop();
    setCapturingKey(false);
}

void OnboardingModel::saveDroppingErrors()
{
    try {
        context_.save();
    } catch (const platform::StoreError&) {
        // The values stay in memory for a later save.
    }
}

void OnboardingModel::saveTranscriptionChoice()
{
    const auto engine = chosenEngine();
    // Writes only for a ready chosen engine and an existing record.
    if (!engine || readiness() != EngineReadiness::ready)
        return;
    const auto preferences = fetchPreferences(context_);
    if (!preferences)
        return;
    // A built-in engine selects STTProvider::apple and leaves the stored model id as it was; a
    // local one selects STTProvider::local and stores its id.
    if (engine->isBuiltIn) {
        preferences->setSttProvider(std::string(toRaw(STTProvider::apple)));
    } else {
        preferences->setSttProvider(std::string(toRaw(STTProvider::local)));
        preferences->setSelectedSTTModelID(engine->id);
    }
    saveDroppingErrors();
}

void OnboardingModel::savePolishChoice()
{
    const auto preferences = fetchPreferences(context_);
    if (!preferences)
        return;
    const auto choice = polishChoice();
    // Only the local kind stores a model id; none just switches polishing off and keeps the
    // provider and model stored before.
    switch (choice.kind) {
    case PolishChoice::Kind::apple:
        preferences->setPolishEnabled(true);
        preferences->setPolishProvider(std::string(toRaw(PolishProvider::apple)));
        break;
    case PolishChoice::Kind::local:
        preferences->setPolishEnabled(true);
        preferences->setPolishProvider(std::string(toRaw(PolishProvider::local)));
        preferences->setSelectedPolishModelID(choice.modelID);
        break;
    case PolishChoice::Kind::none: preferences->setPolishEnabled(false); break;
    }
    saveDroppingErrors();
}

// Unlike finish, the chosen transcription engine is not written. The completion flag is saved
// first, and savePolishChoice then saves again on its own.
void OnboardingModel::skip()
{
    if (const auto preferences = fetchPreferences(context_)) {
        preferences->setOnboardingCompleted(true);
        // The system transcriber is the fallback only where it can run; elsewhere no engine stays chosen, and the
        // studio says so instead of promising one.
        if (preferences->sttProviderChoice() == STTProvider::local && preferences->selectedSTTModelID().empty() &&
            currentTranscriptionEngine(true, {}, store_.registry()).kind == TranscriptionEngineStatus::Kind::runnable)
            preferences->setSttProvider(std::string(toRaw(STTProvider::apple)));
        saveDroppingErrors();
    }
    savePolishChoice();
    emit closeRequested();
}

void OnboardingModel::finish()
{
    // Both choices are written before the completion flag, each with its own save. Without a
    // record all three writes do nothing, but closeRequested still fires.
    saveTranscriptionChoice();
    savePolishChoice();
    if (const auto preferences = fetchPreferences(context_)) {
        preferences->setOnboardingCompleted(true);
        saveDroppingErrors();
    }
    emit closeRequested();
}

} // namespace parlane
