/*
 * Every setter compares before it writes, so each signal fires only on a real change.
 * setIsRecording also queues the binds callback onto the main loop. setPhase clears the levels
 * whenever the phase is anything but recording, so appendLevel collects only while a take records.
 * requestTake reads isRecording but never sets it; that is left to its caller.
 */
#include "dictation/RecordingCoordinator.h"

#include "platform/async/MainThread.h"

namespace parlane {

RecordingCoordinator::RecordingCoordinator(std::function<void(bool)> switchInTakeBinds, QObject* parent)
    : QObject(parent), switchInTakeBinds_(std::move(switchInTakeBinds))
{
}

void RecordingCoordinator::setPreviousCallerApp(std::optional<platform::RunningApplication> app)
{
    // The comparison has to come before the move, which leaves `app` in an unspecified state; the
    // assignment then happens even when the two are equal.
    const bool same = previousCallerApp_ == app;
    previousCallerApp_ = std::move(app);
    if (!same)
        emit previousCallerAppChanged();
}

void RecordingCoordinator::setIsRecording(bool recording)
{
    if (isRecording_ == recording)
        return;
    isRecording_ = recording;
    emit isRecordingChanged(recording);
    // The binds switch after the write has returned, on a later turn of the main loop.
    if (switchInTakeBinds_)
        platform::postToMain([switchBinds = switchInTakeBinds_, recording] { switchBinds(recording); });
}

void RecordingCoordinator::setSkipPolish(bool skip)
{
    if (skipPolish_ == skip)
        return;
    skipPolish_ = skip;
    emit skipPolishChanged(skip);
}

void RecordingCoordinator::setPhase(CapturePhase phase)
{
    if (phase_ != phase) {
        phase_ = phase;
        emit phaseChanged(phase);
    }
    // This runs even when the phase is unchanged, so repeating a non-recording phase still drops
    // the levels; setInputLevels emits nothing when they are already empty.
    if (phase != CapturePhase::recording)
        setInputLevels({});
}

void RecordingCoordinator::appendLevel(float level)
{
    if (phase_ != CapturePhase::recording)
        return;
    inputLevels_.push_back(level);
    // Example: with 64 levels held, the 65th makes the size 65, and the erase removes the single
    // oldest value, leaving the newest 64.
    if (inputLevels_.size() > kMaxInputLevels)
        inputLevels_.erase(inputLevels_.begin(), inputLevels_.end() - kMaxInputLevels);
    emit inputLevelsChanged();
}

TakeRequest RecordingCoordinator::requestTake(bool transcriptOnly)
{
    if (isRecording_)
        return TakeRequest::alreadyUp;
    // Only a request made with no take up touches skipPolish.
    setSkipPolish(transcriptOnly);
    return TakeRequest::newTake;
}

void RecordingCoordinator::setInputLevels(std::vector<float> levels)
{
    if (inputLevels_ == levels)
        return;
    inputLevels_ = std::move(levels);
    emit inputLevelsChanged();
}

} // namespace parlane
