/*
 * Keeps the one preferences record and turns each engine choice into an edit of it, a wait on the
 * matching service hooks, then a save whose errors are swallowed. The four set methods edit only a
 * record that is set, yet always run their hooks and save. run() skips an empty hook and awaits
 * the rest in order.
 */
#include "app/SettingsViewModel.h"

#include "dictation/TranscriptionService.h"
#include "model/RawEnum.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishService.h"
#include "polish/TranscriptNormalizer.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContext.h"

#include <exception>

namespace parlane {

namespace {

// Store errors stay silent here: the in-memory changes remain in the context for a later save.
void saveDroppingErrors(platform::ModelContext& context)
{
    try {
        context.save();
    } catch (const std::exception&) {
    }
}

// The hook is copied first, so the wait does not depend on the view model outliving it.
QCoro::Task<void> run(std::function<QCoro::Task<void>()> hook)
{
    if (!hook)
        co_return;
    auto task = hook();
    co_await std::move(task);
}

QCoro::Task<void> unloadTranscriptionModel(TranscriptionService& service)
{
    auto task = service.unload();
    co_await std::move(task);
}

QCoro::Task<void> unloadPolishModel(PolishService& service)
{
    service.unload();
    co_return;
}

QCoro::Task<void> releasePolishSession(ApplePolishService& service)
{
    service.releaseSession();
    co_return;
}

QCoro::Task<void> releaseNormalizerClient(TranscriptNormalizer& normalizer)
{
    // A pending idle unload is cancelled before its handle is dropped; with no task and no client,
    // the resets change nothing.
    if (normalizer.idleUnloadTask)
        normalizer.idleUnloadTask->cancel();
    normalizer.idleUnloadTask.reset();
    normalizer.client.reset();
    co_return;
}

} // namespace

SettingsServices SettingsServices::application(TranscriptionService& transcription, PolishService& polish,
                                               ApplePolishService& applePolish, TranscriptNormalizer& normalizer)
{
    SettingsServices services;
    // Each lambda keeps only the service's address, so every hook reaches the same object for as
    // long as the services live.
    services.unloadTranscription = [service = &transcription] { return unloadTranscriptionModel(*service); };
    services.unloadPolish = [service = &polish] { return unloadPolishModel(*service); };
    services.releaseSystemPolishSession = [service = &applePolish] { return releasePolishSession(*service); };
    services.releaseNormalizer = [service = &normalizer] { return releaseNormalizerClient(*service); };
    return services;
}

SettingsViewModel::SettingsViewModel(SettingsServices services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::setPreferences(std::shared_ptr<UserPreferences> preferences)
{
    if (preferences == preferences_)
        return;
    preferences_ = std::move(preferences);
    emit preferencesChanged();
}

void SettingsViewModel::loadOrCreate(platform::ModelContext& context)
{
    std::vector<std::shared_ptr<UserPreferences>> rows;
    // A failed fetch counts as no record, so a default record is then inserted and saved.
    try {
        rows = context.fetch<UserPreferences>();
    } catch (const std::exception&) {
    }
    std::shared_ptr<UserPreferences> row;
    if (!rows.empty()) {
        // With several records, the first one fetched is used and the others stay untouched.
        row = rows.front();
    } else {
        row = std::make_shared<UserPreferences>();
        context.insert(row);
        saveDroppingErrors(context);
    }
    setPreferences(std::move(row));
}

QCoro::Task<void> SettingsViewModel::select(Engine engine, platform::ModelContext& context)
{
    switch (engine.role) {
    case EngineRole::transcription:
        if (engine.isBuiltIn) {
            // A built-in engine switches the provider only; the chosen model ID stays as it was.
            co_await setSTTProvider(STTProvider::apple, context);
        } else {
            // The provider is set directly rather than through setSTTProvider, so only one unload
            // and one save run: a local engine "x" makes the provider local and the model x, then
            // setSTTModel unloads and saves.
            if (preferences_)
                preferences_->setSttProvider(std::string(toRaw(STTProvider::local)));
            co_await setSTTModel(engine.id, context);
        }
        break;
    case EngineRole::polish:
        if (engine.isBuiltIn) {
            co_await setPolishProvider(PolishProvider::apple, context);
        } else {
            if (preferences_)
                preferences_->setPolishProvider(std::string(toRaw(PolishProvider::local)));
            co_await setPolishModel(engine.id, context);
        }
        break;
    // Normalisation engines leave the record unchanged, run no hook and save nothing.
    case EngineRole::normalization: break;
    }
}

QCoro::Task<void> SettingsViewModel::setSTTProvider(STTProvider provider, platform::ModelContext& context)
{
    if (preferences_)
        preferences_->setSttProvider(std::string(toRaw(provider)));
    // The system's transcription service is made with the application: nothing to make sure of here.
    co_await run(services_.unloadTranscription);
    // The save follows the unload, so the edit waits unsaved in the context meanwhile.
    saveDroppingErrors(context);
}

QCoro::Task<void> SettingsViewModel::setSTTModel(std::string modelID, platform::ModelContext& context)
{
    if (preferences_)
        preferences_->setSelectedSTTModelID(std::move(modelID));
    co_await run(services_.unloadTranscription);
    saveDroppingErrors(context);
}

QCoro::Task<void> SettingsViewModel::setPolishProvider(PolishProvider provider, platform::ModelContext& context)
{
    if (preferences_)
        preferences_->setPolishProvider(std::string(toRaw(provider)));
    // The hook is copied before the first wait, so the second hook is taken from the view model
    // before it suspends; the local model is unloaded first, then the system session is released.
    auto releaseSession = services_.releaseSystemPolishSession;
    co_await run(services_.unloadPolish);
    co_await run(std::move(releaseSession));
    saveDroppingErrors(context);
}

QCoro::Task<void> SettingsViewModel::setPolishModel(std::optional<std::string> modelID, platform::ModelContext& context)
{
    if (preferences_)
        preferences_->setSelectedPolishModelID(std::move(modelID));
    // Only the local polish model is dropped here; the system session is left as it is.
    co_await run(services_.unloadPolish);
    saveDroppingErrors(context);
}

QCoro::Task<void> SettingsViewModel::clearNormalizeBeforePolish(platform::ModelContext& context)
{
    for (const auto& style : StyleRoster::fetchCustomStyles(context)) {
        // Styles whose flag is unset or already false are left as they are; the save runs only
        // after the normaliser is released.
        if (style->normalizeBeforePolish().value_or(false))
            style->setNormalizeBeforePolish(false);
    }
    co_await run(services_.releaseNormalizer);
    saveDroppingErrors(context);
}

} // namespace parlane
