#pragma once
// The onboarding sheet's state and the operations that need no display: the chosen engines, the readiness
// that unlocks the first page, and what Skip, Continue and Start Dictating write into the preferences record.
// Store errors are ignored: a failed fetch counts as no record, a failed save leaves the values in memory.
// Main thread.

#include "app/OnboardingFlow.h"
#include "app/OnboardingPolishStep.h"
#include "catalog/Engine.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace parlane {

class ModelStoreViewModel;

namespace platform {
class ModelContext;
}

class OnboardingModel : public QObject {
    Q_OBJECT
public:
    // Keeps both, which must outlive it.
    OnboardingModel(platform::ModelContext& context, ModelStoreViewModel& store, QObject* parent = nullptr);
    ~OnboardingModel() override;

    platform::ModelContext& context() const { return context_; }
    ModelStoreViewModel& store() const { return store_; }

    // The sheet's state. Each setter publishes `changed` only when the value really changes.
    const std::optional<std::vector<OnboardingFlow::Step>>& steps() const { return steps_; }
    void setSteps(std::optional<std::vector<OnboardingFlow::Step>> steps);
    OnboardingFlow::Step step() const { return step_; }
    void setStep(OnboardingFlow::Step step);
    const std::optional<std::string>& engineID() const { return engineID_; }
    void setEngineID(std::optional<std::string> id);
    const OnboardingFlow::Language& language() const { return language_; }
    void setLanguage(OnboardingFlow::Language language);
    MicrophonePermission::Access microphoneAccess() const { return microphoneAccess_; }
    void setMicrophoneAccess(MicrophonePermission::Access access);
    bool isAccessibilityGranted() const { return isAccessibilityGranted_; }
    void setAccessibilityGranted(bool granted);
    bool isCapturingKey() const { return isCapturingKey_; }
    void setCapturingKey(bool capturing);
    const std::optional<std::string>& keyRefusal() const { return keyRefusal_; }
    void setKeyRefusal(std::optional<std::string> refusal);
    std::optional<bool> isKeyAvailable() const { return isKeyAvailable_; }
    void setKeyAvailable(std::optional<bool> available);
    int keyRevision() const { return keyRevision_; }
    void raiseKeyRevision();

    // The engines of a role with their install states, in catalogue order.
    std::vector<OnboardingFlow::EngineOption> options(EngineRole role) const;
    // The transcription engine whose id is `engineID`.
    std::optional<Engine> chosenEngine() const;
    std::optional<EngineInstallState> chosenState() const;
    // The id the sheet starts with, from the transcription engines and the preferences' choice.
    std::optional<std::string> initialEngineID() const;

    PolishChoice polishChoice() const;
    EngineReadiness readiness() const;
    KeyBind dictationBind() const;
    // The subject of the readiness texts and the reason Continue is disabled (none when it is not).
    std::string subject() const;
    std::optional<std::string> continueReason() const;

    // Only while ready, with a chosen engine and a preferences record.
    void saveTranscriptionChoice();
    // Only with a preferences record; the automatic-polish switch and the Styles keep their values.
    void savePolishChoice();
    // "Skip for now": marks onboarding done, falls back to the system transcriber when no local model was ever
    // chosen, writes the polish choice and asks to close.
    void skip();
    // "Start Dictating": writes both choices, marks onboarding done and asks to close.
    void finish();

signals:
    // The state, or the model store's engines, install states or progress, changed.
    void changed();
    // Skip or Start Dictating: the presenter closes the sheet.
    void closeRequested();

private:
    template <class T>
    void assign(T& field, T value);
    void saveDroppingErrors();

    platform::ModelContext& context_;
    ModelStoreViewModel& store_;

    std::optional<std::vector<OnboardingFlow::Step>> steps_;
    OnboardingFlow::Step step_ = OnboardingFlow::Step::essentials;
    std::optional<std::string> engineID_;
    OnboardingFlow::Language language_ = OnboardingFlow::Language::ready();
    MicrophonePermission::Access microphoneAccess_ = MicrophonePermission::Access::undetermined;
    bool isAccessibilityGranted_ = false;
    bool isCapturingKey_ = false;
    std::optional<std::string> keyRefusal_;
    std::optional<bool> isKeyAvailable_;
    int keyRevision_ = 0;
};

} // namespace parlane
