#include "support/speech/diarization/SyntheticSegmentationModel.h"

#include "support/speech/SyntheticTdtModels.h"
#include "support/speech/diarization/StandInFolder.h"
#include "support/speech/diarization/SyntheticVoices.h"

namespace parlane::testing {

using namespace parlane::platform;

namespace {

// At the voices' 16 kHz rate, this is 10 seconds of audio.
constexpr std::int64_t segmentationWindow = 160000;

} // namespace

SyntheticSegmentationModel::SyntheticSegmentationModel()
{
    auto description =
        MLModelDescription{}
            .input("audio", MLMultiArrayConstraint{{1, 1, segmentationWindow}, MLMultiArrayDataType::float32, {}})
            .output("segments", MLMultiArrayConstraint{{1, frames, classes}, MLMultiArrayDataType::float32, {}});
    model_ = MLModel::make(description, [state = state_](const MLFeatureProvider& in, MLPredictionOutputs& out) {
        const BusyTimer timer(state->busy);
        // The post-increment gives the first call the number 0, so reversal applies to the second,
        // fourth and later even-numbered calls.
        const auto call = state->calls++;
        const auto audio = in.multiArray("audio");
        const float* samples = audio.floatData();
        if (state->keepInputs)
            state->runs->add({std::vector<float>(samples, samples + audio.count())});
        {
            // The lock covers only the queue, which script() may fill from another thread.
            std::lock_guard lock(state->mutex);
            if (!state->scripted.empty()) {
                auto next = state->scripted.front();
                state->scripted.pop_front();
                // A null handle returns without setting "segments", so the call answers without
                // that output.
                if (next)
                    out.set("segments", next);
                return;
            }
        }
        // Reversal swaps slots 0 and 2, and B stays in slot 1.
        const bool reversed = state->reverse && call % 2 == 1;
        auto scores = out.multiArray("segments", {1, frames, classes}, MLMultiArrayDataType::float32);
        float* data = scores.floatData();
        for (std::int64_t f = 0; f < frames; ++f) {
            // Frame f hears samples 270f to 270f + 269. The last frame ends at sample 159029, so
            // the final 970 samples are never heard.
            const auto voices = SyntheticVoices::presentVoices(samples + f * SyntheticVoices::frameSamples,
                                                               SyntheticVoices::frameSamples);
            std::array<bool, 3> slots{};
            for (std::size_t v = 0; v < 3; ++v)
                slots[reversed ? 2 - v : v] = voices[v];
            // For example, A and B sounding give slots {1, 1, 0} and class 4; on a reversed call
            // they give {0, 1, 1} and class 6.
            data[f * classes + SyntheticVoices::powersetClass(slots)] = 1.0f;
        }
    });
    // Holding the registration keeps the model registered until this object is destroyed.
    registration_ = std::make_unique<MLModelRegistry::Registration>(implementationName, model_);
}

void SyntheticSegmentationModel::script(MLMultiArray segments)
{
    std::lock_guard lock(state_->mutex);
    // Scripted answers are served first in, first out, one per call, ahead of tone mode.
    state_->scripted.push_back(std::move(segments));
}

MLMultiArray SyntheticSegmentationModel::classScores(std::int64_t frameCount,
                                                     const std::function<int(std::int64_t)>& classOf)
{
    auto scores = MLMultiArray::make({1, frameCount, classes}, MLMultiArrayDataType::float32);
    // classOf must return a value from 0 to 6. For example, frame 2 in class 3 sets flat index 2 *
    // 7 + 3 = 17.
    for (std::int64_t f = 0; f < frameCount; ++f)
        scores.setValue(f * classes + classOf(f), 1.0);
    return scores;
}

void SyntheticSegmentationModel::write(const std::filesystem::path& repoFolder, bool withCompiledData)
{
    writeStandInFolder(repoFolder, modelFile, implementationName, withCompiledData);
}

} // namespace parlane::testing
