#pragma once
// The one shared record of the take in progress: the application in front when it was asked for, whether a
// take is up, whether it is transcript-only, its phase and the newest input levels. Main thread only; each
// property's signal fires only on a real change.

#include "dictation/CapturePhase.h"
#include "platform/workspace/RunningApplication.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace parlane {

// The answer to a request for a take.
enum class TakeRequest {
    alreadyUp, // a take is up; nothing changed
    newTake,   // the transcript-only flag is recorded; show the panel
};

class RecordingCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxInputLevels = 64;

    // `switchInTakeBinds` runs on a later turn of the main loop after `isRecording` really changed, with the
    // new value (the application's coordinator switches the in-take key binds).
    explicit RecordingCoordinator(std::function<void(bool)> switchInTakeBinds = {}, QObject* parent = nullptr);

    const std::optional<platform::RunningApplication>& previousCallerApp() const { return previousCallerApp_; }
    bool isRecording() const { return isRecording_; }
    bool skipPolish() const { return skipPolish_; }
    CapturePhase phase() const { return phase_; }
    const std::vector<float>& inputLevels() const { return inputLevels_; }

    void setPreviousCallerApp(std::optional<platform::RunningApplication> app);
    void setIsRecording(bool recording);
    void setSkipPolish(bool skip);
    // Moves the phase; every phase but `recording` also drops the levels.
    void setPhase(CapturePhase phase);
    // While recording, keeps the level among the newest kMaxInputLevels; ignored in every other phase.
    void appendLevel(float level);
    // With a take up: `alreadyUp` and nothing changes. Otherwise records the flag as `skipPolish`.
    TakeRequest requestTake(bool transcriptOnly);

signals:
    void previousCallerAppChanged();
    void isRecordingChanged(bool recording);
    void skipPolishChanged(bool skip);
    void phaseChanged(parlane::CapturePhase phase);
    void inputLevelsChanged();

private:
    void setInputLevels(std::vector<float> levels);

    std::function<void(bool)> switchInTakeBinds_;
    std::optional<platform::RunningApplication> previousCallerApp_;
    bool isRecording_ = false;
    bool skipPolish_ = false;
    CapturePhase phase_ = CapturePhase::idle;
    std::vector<float> inputLevels_;
};

} // namespace parlane
