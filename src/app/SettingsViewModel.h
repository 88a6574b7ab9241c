#pragma once
// The studio screens' handle on the one preferences record: loads (or makes) it, and carries the Models screen's
// engine choices to the services holding the engines, which drop what they loaded so the next take loads the new
// choice. Store errors are dropped; the in-memory changes stay in the context. Main thread.

#include "catalog/Engine.h"
#include "model/PolishProvider.h"
#include "model/STTProvider.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlane {

class ApplePolishService;
class PolishService;
class TranscriptNormalizer;
class TranscriptionService;
class UserPreferences;

namespace platform {
class ModelContext;
} // namespace platform

// What the view model asks of the engine services. A missing hook is skipped.
struct SettingsServices {
    // Drops the transcription service's loaded model.
    std::function<QCoro::Task<void>()> unloadTranscription;
    // Drops the local polish engine's loaded model.
    std::function<QCoro::Task<void>()> unloadPolish;
    // Releases the system model's polish session (and its prewarmed state).
    std::function<QCoro::Task<void>()> releaseSystemPolishSession;
    // Stops the normaliser's idle unload and drops its client.
    std::function<QCoro::Task<void>()> releaseNormalizer;

    // The hooks over the application's services, which outlive them.
    static SettingsServices application(TranscriptionService& transcription, PolishService& polish,
                                        ApplePolishService& applePolish, TranscriptNormalizer& normalizer);
};

class SettingsViewModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsViewModel(SettingsServices services, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    const std::shared_ptr<UserPreferences>& preferences() const { return preferences_; }
    // Notifies only when another record, or none over a record, is set.
    void setPreferences(std::shared_ptr<UserPreferences> preferences);

    // The first preferences record, or a new one with the defaults (inserted and saved).
    void loadOrCreate(platform::ModelContext& context);

    // Makes the engine the one in use for its role; normalisation engines change nothing.
    QCoro::Task<void> select(Engine engine, platform::ModelContext& context);
    QCoro::Task<void> setSTTProvider(STTProvider provider, platform::ModelContext& context);
    QCoro::Task<void> setSTTModel(std::string modelID, platform::ModelContext& context);
    QCoro::Task<void> setPolishProvider(PolishProvider provider, platform::ModelContext& context);
    QCoro::Task<void> setPolishModel(std::optional<std::string> modelID, platform::ModelContext& context);
    // Switches normalising off on every custom Style that has it on, then releases the normaliser.
    QCoro::Task<void> clearNormalizeBeforePolish(platform::ModelContext& context);

signals:
    void preferencesChanged();

private:
    SettingsServices services_;
    std::shared_ptr<UserPreferences> preferences_;
};

} // namespace parlane
