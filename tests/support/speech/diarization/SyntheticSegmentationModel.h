#pragma once
// A stand-in for the pyannote segmentation model: "audio" f32 [1, 1, 160000] in, "segments" f32 [1, 589, 7] out.
// Tone mode: frame f hears samples 270·f … 270·f + 269; voice A speaks in slot 0, B in 1, C in 2 (reversed on
// every second call when asked), and the frame scores 1 for the powerset class of its slots (the first two when
// all three sound). Scripted mode: queued outputs of any shape and type are given back in turn.
#include "platform/coreml/MLModelRegistry.h"
#include "support/RunLog.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace parlane::testing {

struct SegmentationRun {
    std::vector<float> audio;
};
using SegmentationRunLog = RunLog<SegmentationRun>;

class SyntheticSegmentationModel {
public:
    static constexpr const char* modelFile = "pyannote_segmentation.mlmodelc";
    static constexpr const char* implementationName = "synthetic.pyannote-segmentation";
    static constexpr std::int64_t frames = 589;
    static constexpr std::int64_t classes = 7;

    // Registers the model for the life of the object.
    SyntheticSegmentationModel();

    const platform::MLModel& model() const { return model_; }
    const std::shared_ptr<SegmentationRunLog>& runs() const { return state_->runs; }
    void setKeepInputs(bool keep) { state_->keepInputs = keep; }
    void setReverseEverySecondCall(bool reverse) { state_->reverse = reverse; }
    std::int64_t calls() const { return state_->calls; }
    std::int64_t busyNanoseconds() const { return state_->busy; }

    // The next call answers with this "segments" array; a null handle answers without "segments".
    void script(platform::MLMultiArray segments);
    // [1, frames, 7] scoring 1 in the class that classOf gives each frame.
    static platform::MLMultiArray classScores(std::int64_t frameCount, const std::function<int(std::int64_t)>& classOf);

    static void write(const std::filesystem::path& repoFolder, bool withCompiledData = true);

private:
    struct State {
        std::shared_ptr<SegmentationRunLog> runs = std::make_shared<SegmentationRunLog>();
        std::atomic<bool> keepInputs = true;
        std::atomic<bool> reverse = false;
        std::atomic<std::int64_t> calls = 0;
        std::atomic<std::int64_t> busy = 0;
        std::mutex mutex;
        std::deque<platform::MLMultiArray> scripted;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    platform::MLModel model_;
    std::unique_ptr<platform::MLModelRegistry::Registration> registration_;
};

} // namespace parlane::testing
