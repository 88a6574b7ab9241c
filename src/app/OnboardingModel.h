#pragma once
// The onboarding sheet's state and the operations that need no display: preparing the pages, the permissions,
// the speech language of the system transcriber and its download, the chosen engines, the readiness that unlocks
// the first page, the dictation key's capture, and what Skip, Continue and Start Dictating write into the
// preferences record. Store errors are ignored: a failed fetch counts as no record, a failed save leaves the
// values in memory. Main thread.
//
// The language download and the microphone request belong to the model: when it goes they are cancelled and
// their answer is dropped (the download itself goes on to its end).

#include "app/OnboardingFlow.h"
#include "app/OnboardingPolishStep.h"
#include "catalog/Engine.h"
#include "dictation/AppleSpeechLocale.h"
#include "dictation/KeyChordCapture.h"
#include "platform/async/Lifetime.h"
#include "platform/async/TaskScope.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

class ModelStoreViewModel;
class RecordingCoordinator;

namespace platform {
class HotKeyKit;
class KeyEventPoster;
class ModelContext;
class SpeechTranscriber;
class SystemSettings;
} // namespace platform

// What the sheet asks of the system.
struct OnboardingServices {
    // The microphone permission as it stands.
    std::function<QCoro::Task<MicrophonePermission::Access>()> microphoneAccess;
    // Asks for the microphone (on Linux: tries the default input again) and answers the permission.
    std::function<QCoro::Task<MicrophonePermission::Access>()> requestMicrophone;
    // Why the latest check found no microphone.
    std::function<std::string()> microphoneCause;
    // Whether we may paste by posting key events.
    std::function<bool()> accessibilityTrusted;
    // The speech-locale plan of the user's languages.
    std::function<QCoro::Task<AppleSpeechLocale::Plan>()> localePlan;
    // Installs the speech assets of a locale for the system transcriber; throws when it cannot.
    std::function<QCoro::Task<void>(platform::Locale)> installLanguage;
    // Starts the desktop's sound settings; false when it has none.
    std::function<bool()> openMicrophoneSettings;
    // Whether the desktop shows a tray for the menu-bar item; taken to when empty.
    std::function<bool()> trayShown;

    // The system's own, over the application's permissions, key poster and settings panes, which outlive what uses
    // them, and its speech transcriber.
    static OnboardingServices application(Permissions& permissions, platform::KeyEventPoster& keys,
                                          platform::SystemSettings& settings,
                                          std::shared_ptr<platform::SpeechTranscriber> transcriber);
    // Keeps the sheet's tasks too, when given (the application's, which quitting awaits).
    platform::TaskScope* tasks = nullptr;
};

class OnboardingModel : public QObject {
    Q_OBJECT
public:
    // Keeps the context, the store, the key binds' kit and the coordinator, which must outlive it.
    OnboardingModel(platform::ModelContext& context, ModelStoreViewModel& store, platform::HotKeyKit& hotKeys,
                    const RecordingCoordinator& coordinator, OnboardingServices services, QObject* parent = nullptr);
    ~OnboardingModel() override;

    platform::ModelContext& context() const { return context_; }
    ModelStoreViewModel& store() const { return store_; }
    const OnboardingServices& services() const { return services_; }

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
    // Why no microphone could be opened; "" unless denied.
    const std::string& microphoneCause() const { return microphoneCause_; }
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
    // The dictation bind's chord as stored in the hot-key kit, and its text ("" without one).
    std::optional<platform::KeyChord> dictationChord() const;
    std::string dictationChordText() const;
    OnboardingFlow::FirstTakeCopy firstTakeCopy() const;
    // Whether the desktop shows a tray, asked now.
    bool trayShown() const { return !services_.trayShown || services_.trayShown(); }
    // The key row's refusal: the one the last rebind left, else the row's own.
    std::optional<std::string> keyRowRefusal() const;
    // Whether the row's own refusal asks for a click (no key yet, or one another program holds), so that a click
    // on its sentence records a chord as a click on the row does.
    bool keyRowRefusalRebinds() const;

    // Reloads the catalogue, reads the permissions and installed models, chooses the engine, checks its language
    // and, the first time, settles the pages: the first-take page alone when everything is ready.
    QCoro::Task<void> prepare();
    QCoro::Task<void> refreshPermissions();
    // Asks for the microphone; the answer refreshes the permissions.
    void requestMicrophone();
    // Starts the desktop's sound settings; false when it has none.
    bool openMicrophoneSettings() const;
    // The built-in transcriber's language: checking, then needs-install or ready; ready for any other engine.
    QCoro::Task<void> checkLanguage();
    // Download or Retry of the language: only while it needs installing or failed.
    void installLanguage();
    // Writes the transcription choice and shows the first-take page.
    void continueToFirstTake();
    void back();

    // The hot-key probe of the dictation bind alone.
    void refreshKeyAvailability();
    void beginKeyCapture();
    // The capture's end: none when cancelled.
    void endKeyCapture(std::optional<platform::KeyChord> chord);
    // Stops a capture under way (page change, sheet gone).
    void stopKeyCapture();

    // Only while ready, with a chosen engine and a preferences record.
    void saveTranscriptionChoice();
    // Only with a preferences record; the automatic-polish switch and the Styles keep their values.
    void savePolishChoice();
    // "Skip for now": marks onboarding done, falls back to the system transcriber when no local model was ever
    // chosen and the system transcriber can run here, writes the polish choice and asks to close.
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
    platform::HotKeyKit& hotKeys_;
    const RecordingCoordinator& coordinator_;
    OnboardingServices services_;
    // Ended first when the model goes: its coroutines look at it after every wait.
    platform::Lifetime lifetime_;
    // The microphone request and the language download.
    platform::TaskScope tasks_;
    KeyChordCapture keyCapture_;

    std::optional<std::vector<OnboardingFlow::Step>> steps_;
    OnboardingFlow::Step step_ = OnboardingFlow::Step::essentials;
    std::optional<std::string> engineID_;
    OnboardingFlow::Language language_ = OnboardingFlow::Language::ready();
    MicrophonePermission::Access microphoneAccess_ = MicrophonePermission::Access::undetermined;
    std::string microphoneCause_;
    bool isAccessibilityGranted_ = false;
    bool isCapturingKey_ = false;
    std::optional<std::string> keyRefusal_;
    std::optional<bool> isKeyAvailable_;
    int keyRevision_ = 0;
};

} // namespace parlane
