#pragma once
// A stand-in for the WeSpeaker embedding model: "waveform" f32 [3, 160000] and "mask" f32 [3, F] in, "embedding"
// f32 [3, 256] out. Over the frames of row 0 whose mask is above 0 (frame f is segmentation frame f's samples
// when F is 589, a proportional stretch otherwise) it counts the share of frames in which each synthetic voice
// sounds; voice k fills its own block of the 256 values with its share, and the whole row is scaled to norm 10.
// So one voice gives one direction and two voices are orthogonal. Rows 1 and 2 stay zero.
#include "platform/coreml/MLModelRegistry.h"
#include "support/RunLog.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace parlane::testing {

struct EmbeddingRun {
    std::vector<float> waveform; // row 0
    std::vector<float> mask;     // row 0
    std::vector<float> otherMaskRows;
};
using EmbeddingRunLog = RunLog<EmbeddingRun>;

class SyntheticEmbeddingModel {
public:
    enum class Variant {
        standard,
        // No "embedding" output.
        noEmbedding,
        // An "embedding" of 100 values.
        hundredValues,
        // A float16 "embedding".
        float16,
    };

    static constexpr const char* modelFile = "wespeaker_v2.mlmodelc";
    static constexpr const char* implementationName = "synthetic.wespeaker";
    static constexpr std::int64_t blockLength = 85;
    static constexpr float norm = 10.0f;

    explicit SyntheticEmbeddingModel(Variant variant = Variant::standard);

    const platform::MLModel& model() const { return model_; }
    const std::shared_ptr<EmbeddingRunLog>& runs() const { return state_->runs; }
    void setKeepInputs(bool keep) { state_->keepInputs = keep; }
    std::int64_t calls() const { return state_->calls; }
    std::int64_t busyNanoseconds() const { return state_->busy; }
    // Calls from this one on (counted from 0) throw.
    void failFromCall(std::int64_t call) { state_->failFrom = call; }

    static void write(const std::filesystem::path& repoFolder, bool withCompiledData = true);

private:
    struct State {
        std::shared_ptr<EmbeddingRunLog> runs = std::make_shared<EmbeddingRunLog>();
        std::atomic<bool> keepInputs = true;
        std::atomic<std::int64_t> calls = 0;
        std::atomic<std::int64_t> busy = 0;
        std::atomic<std::int64_t> failFrom = -1;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    platform::MLModel model_;
    std::unique_ptr<platform::MLModelRegistry::Registration> registration_;
};

} // namespace parlane::testing
