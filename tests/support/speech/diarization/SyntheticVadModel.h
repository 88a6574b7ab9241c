#pragma once
// A stand-in for the Silero voice-activity model. Its probability is the largest |x| over the 4096 chunk
// samples (after the 64 context samples), clamped to [0, 1], so a chunk filled with 0.9 scores exactly 0.9f and
// silence 0; its next states are hidden + 1 and cell + 2, so the k-th chunk of a pass sees hidden k - 1.
#include "platform/coreml/MLModelRegistry.h"
#include "support/RunLog.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace parlane::testing {

struct VadRun {
    std::vector<float> audio;  // the 4160 input values
    std::vector<float> hidden; // 128
    std::vector<float> cell;   // 128
};
using VadRunLog = RunLog<VadRun>;

class SyntheticVadModel {
public:
    enum class Variant {
        standard,
        // "VAD_OUTPUT_0", "NEW_HIDDEN_STATE_0", "NEW_CELL_STATE_0".
        suffixedNames,
        // No "vad_output" at all.
        noProbability,
        // State outputs of 64 values.
        shortStates,
        // Every output float16.
        float16Outputs,
    };

    static constexpr const char* repoId = "Orvandel/silero-vad-coreml";
    static constexpr const char* modelFile = "silero-vad-unified-256ms-v6.0.0.mlmodelc";
    static constexpr const char* implementationName = "synthetic.silero-vad";

    // Registers the model under implementationName for the life of the object.
    explicit SyntheticVadModel(Variant variant = Variant::standard);

    const platform::MLModel& model() const { return model_; }
    // Copies of every run's inputs (while keepInputs is on).
    const std::shared_ptr<VadRunLog>& runs() const { return runs_; }
    void setKeepInputs(bool keep) { keepInputs_->store(keep); }
    std::int64_t calls() const { return calls_->load(); }
    // Nanoseconds spent in the model's own function.
    std::int64_t busyNanoseconds() const { return busy_->load(); }

    // Writes the model folder into `repoFolder` (the repository folder of a local models directory, or of the
    // test hub's root), optionally without its "coremldata.bin".
    static void write(const std::filesystem::path& repoFolder, bool withCompiledData = true);

    // One 4096-sample chunk per probability, every sample at that level.
    static std::vector<float> chunks(const std::vector<float>& probabilities);

private:
    std::shared_ptr<VadRunLog> runs_ = std::make_shared<VadRunLog>();
    std::shared_ptr<std::atomic<bool>> keepInputs_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<std::int64_t>> calls_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> busy_ = std::make_shared<std::atomic<std::int64_t>>(0);
    platform::MLModel model_;
    std::unique_ptr<platform::MLModelRegistry::Registration> registration_;
};

} // namespace parlane::testing
