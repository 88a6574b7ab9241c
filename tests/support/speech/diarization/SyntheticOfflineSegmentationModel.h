#pragma once
// A stand-in for the offline segmentation model ("Segmentation.mlmodelc"): input "audio" f32
// [n, 1, 160000], n from 1 to 32; output "segments" f32 [n, 589, 7] of log-scores. Frame f of a
// window (samples floor(f * 160000 / 589) …) scores 0 in the powerset class of the synthetic
// voices present there (voice A in slot 0, B in 1, C in 2) and -200 in every other class, so
// absent slots get an activity of exactly 0 after the log-softmax.
#include "platform/coreml/MLModel.h"
#include "support/RunLog.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace parlane::testing {

struct SyntheticOfflineSegmentationModel {
    static constexpr std::int64_t frames = 589;
    static constexpr std::int64_t samples = 160000;

    enum class Layout {
        standard,
        // [589, classes] whatever the batch (for one window).
        twoDimensional,
        // [1, 1, 589, classes].
        fourDimensional,
        // One window fewer than sent.
        oneWindowShort,
        // No array output: one feature "a" of another kind.
        noArray,
    };
    struct Options {
        std::int64_t classes = 7;
        std::string outputName = "segments";
        Layout layout = Layout::standard;
        platform::MLMultiArrayDataType type = platform::MLMultiArrayDataType::float32;
        // The k-th call (from 1, the processor's warm-up included) throws; 0: none does.
        int failOnCall = 0;
        bool keepInputs = true;
    };

    platform::MLModel model;
    // Per call, each window's input row.
    std::shared_ptr<RunLog<std::vector<std::vector<float>>>> inputs =
        std::make_shared<RunLog<std::vector<std::vector<float>>>>();

    // Queued answers: the next call returns this array as its output instead.
    struct Script {
        std::mutex mutex;
        std::deque<platform::MLMultiArray> answers;
    };
    std::shared_ptr<Script> script = std::make_shared<Script>();
    void answerNext(platform::MLMultiArray scores) const
    {
        std::lock_guard lock(script->mutex);
        script->answers.push_back(std::move(scores));
    }

    static SyntheticOfflineSegmentationModel make(Options options);
    static SyntheticOfflineSegmentationModel make() { return make(Options{}); }
};

} // namespace parlane::testing
