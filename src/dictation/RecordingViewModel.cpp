/*
 * Every setter goes through replaceIfChanged, so signals fire only on a real change, except
 * setState, which always emits. The levels are built as a trimmed copy and stored through
 * setRmsValues.
 */
#include "dictation/RecordingViewModel.h"

#include <utility>

namespace parlane {

namespace {

// Stores `value` when it differs; answers whether it did.
template <typename T>
bool replaceIfChanged(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

RecordingViewModel::RecordingViewModel(QObject* parent) : QObject(parent)
{
}

void RecordingViewModel::setState(RecordingState state)
{
    // There is no comparison here, so listeners hear every assignment, even a repeat of the same
    // state.
    state_ = std::move(state);
    emit stateChanged();
}

void RecordingViewModel::setElapsed(double value)
{
    if (replaceIfChanged(elapsed_, value))
        emit elapsedChanged();
}

void RecordingViewModel::setIsPaused(bool value)
{
    if (replaceIfChanged(isPaused_, value))
        emit isPausedChanged();
}

void RecordingViewModel::appendLevel(float level)
{
    std::vector<float> values = rmsValues_;
    values.push_back(level);
    // Example: 100 values held plus one makes 101; the erase removes the first, keeping the newest
    // 100.
    if (values.size() > kMaxLevels)
        values.erase(values.begin(), values.end() - kMaxLevels);
    setRmsValues(std::move(values));
}

void RecordingViewModel::reset()
{
    // isPaused is left as it is.
    setState(RecordingState::idle());
    setElapsed(0);
    setRmsValues({});
}

void RecordingViewModel::setRmsValues(std::vector<float> values)
{
    if (replaceIfChanged(rmsValues_, std::move(values)))
        emit rmsValuesChanged();
}

} // namespace parlane
