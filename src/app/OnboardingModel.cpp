#include "app/OnboardingModel.h"

#include "catalog/ModelStoreViewModel.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

namespace parlane {

OnboardingModel::OnboardingModel(platform::ModelContext& context, ModelStoreViewModel& store, QObject* parent)
    : QObject(parent), context_(context), store_(store)
{
    for (auto signal : {&ModelStoreViewModel::enginesChanged, &ModelStoreViewModel::downloadProgressChanged,
                        &ModelStoreViewModel::downloadingIDsChanged, &ModelStoreViewModel::failuresChanged,
                        &ModelStoreViewModel::installedIDsChanged})
        connect(&store_, signal, this, &OnboardingModel::changed);
}

OnboardingModel::~OnboardingModel() = default;

template <class T>
void OnboardingModel::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void OnboardingModel::setSteps(std::optional<std::vector<OnboardingFlow::Step>> steps) { assign(steps_, std::move(steps)); }
void OnboardingModel::setStep(OnboardingFlow::Step step) { assign(step_, step); }
void OnboardingModel::setEngineID(std::optional<std::string> id) { assign(engineID_, std::move(id)); }
void OnboardingModel::setLanguage(OnboardingFlow::Language language) { assign(language_, std::move(language)); }
void OnboardingModel::setMicrophoneAccess(MicrophonePermission::Access access) { assign(microphoneAccess_, access); }
void OnboardingModel::setAccessibilityGranted(bool granted) { assign(isAccessibilityGranted_, granted); }
void OnboardingModel::setCapturingKey(bool capturing) { assign(isCapturingKey_, capturing); }
void OnboardingModel::setKeyRefusal(std::optional<std::string> refusal) { assign(keyRefusal_, std::move(refusal)); }
void OnboardingModel::setKeyAvailable(std::optional<bool> available) { assign(isKeyAvailable_, available); }

void OnboardingModel::raiseKeyRevision()
{
    ++keyRevision_;
    emit changed();
}

std::vector<OnboardingFlow::EngineOption> OnboardingModel::options(EngineRole role) const
{
    std::vector<OnboardingFlow::EngineOption> options;
    for (const auto& engine : store_.engines(role))
        options.push_back({engine.id, engine.isBuiltIn, store_.installState(engine)});
    return options;
}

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

std::string OnboardingModel::subject() const
{
    const auto engine = chosenEngine();
    return OnboardingFlow::languageSubject(engine ? std::optional(engine->displayName) : std::nullopt, language_);
}

std::optional<std::string> OnboardingModel::continueReason() const
{
    return OnboardingFlow::continueReason(readiness(), subject());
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
    if (!engine || readiness() != EngineReadiness::ready)
        return;
    const auto preferences = fetchPreferences(context_);
    if (!preferences)
        return;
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

void OnboardingModel::skip()
{
    if (const auto preferences = fetchPreferences(context_)) {
        preferences->setOnboardingCompleted(true);
        if (preferences->sttProviderChoice() == STTProvider::local && preferences->selectedSTTModelID().empty())
            preferences->setSttProvider(std::string(toRaw(STTProvider::apple)));
        saveDroppingErrors();
    }
    savePolishChoice();
    emit closeRequested();
}

void OnboardingModel::finish()
{
    saveTranscriptionChoice();
    savePolishChoice();
    if (const auto preferences = fetchPreferences(context_)) {
        preferences->setOnboardingCompleted(true);
        saveDroppingErrors();
    }
    emit closeRequested();
}

} // namespace parlane
