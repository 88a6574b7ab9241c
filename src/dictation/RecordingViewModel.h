#pragma once
// What the recording panel shows of one take: where the take is, its recording time, the recent input levels and
// whether it is paused. The take's run (TakeRun) writes it; the panel and the take's controller read it. Main
// thread; `state` notifies every assignment, the others only real changes.

#include "dictation/RecordingState.h"

#include <QObject>

#include <cstddef>
#include <vector>

namespace parlane {

class RecordingViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxLevels = 100;

    explicit RecordingViewModel(QObject* parent = nullptr);

    const RecordingState& state() const { return state_; }
    double elapsed() const { return elapsed_; }
    // The newest levels, oldest first; at most kMaxLevels.
    const std::vector<float>& rmsValues() const { return rmsValues_; }
    bool isPaused() const { return isPaused_; }

    void setState(RecordingState state);
    void setElapsed(double value);
    void setIsPaused(bool value);
    // Keeps the newest kMaxLevels.
    void appendLevel(float level);
    // Back to `idle` with no time or levels.
    void reset();

signals:
    void stateChanged();
    void elapsedChanged();
    void rmsValuesChanged();
    void isPausedChanged();

private:
    void setRmsValues(std::vector<float> values);

    RecordingState state_ = RecordingState::idle();
    double elapsed_ = 0;
    std::vector<float> rmsValues_;
    bool isPaused_ = false;
};

} // namespace parlane
