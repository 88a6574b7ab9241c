#include "support/speech/diarization/SyntheticVadModel.h"

#include "platform/coreml/Float16.h"
#include "support/speech/SyntheticTdtModels.h"
#include "support/speech/diarization/StandInFolder.h"

#include <algorithm>
#include <cmath>

namespace parlane::testing {

using namespace parlane::platform;

namespace {

// The 4160 input samples are the 64 context samples followed by a 4096-sample chunk.
constexpr std::int64_t inputLength = 4160;
constexpr std::int64_t contextLength = 64;

MLMultiArrayConstraint fixed(MLMultiArray::Shape shape, MLMultiArrayDataType type = MLMultiArrayDataType::float32)
{
    return {std::move(shape), type, {}};
}

std::vector<float> valuesOf(const MLMultiArray& array)
{
    // Values are read one at a time through value(i), so any stored type comes out as a float
    // copy.
    std::vector<float> values(static_cast<std::size_t>(array.count()));
    for (std::int64_t i = 0; i < array.count(); ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    return values;
}

} // namespace

SyntheticVadModel::SyntheticVadModel(Variant variant)
{
    const bool suffixed = variant == Variant::suffixedNames;
    const std::string probabilityName = suffixed ? "VAD_OUTPUT_0" : "vad_output";
    const std::string hiddenName = suffixed ? "NEW_HIDDEN_STATE_0" : "new_hidden_state";
    const std::string cellName = suffixed ? "NEW_CELL_STATE_0" : "new_cell_state";
    // With shortStates the state outputs hold 64 values, while the state inputs stay declared at
    // 128.
    const std::int64_t stateOut = variant == Variant::shortStates ? 64 : 128;
    const auto outType =
        variant == Variant::float16Outputs ? MLMultiArrayDataType::float16 : MLMultiArrayDataType::float32;
    const bool withProbability = variant != Variant::noProbability;

    auto description = MLModelDescription{}
                           .input("audio_input", fixed({1, inputLength}))
                           .input("hidden_state", fixed({1, 128}))
                           .input("cell_state", fixed({1, 128}))
                           .output(hiddenName, fixed({1, stateOut}, outType))
                           .output(cellName, fixed({1, stateOut}, outType));
    if (withProbability)
        description.output(probabilityName, fixed({1, 1}, outType));

    // [=] copies the names, stateOut, outType and withProbability into the function, so later
    // variant choices cannot change a model already built.
    model_ = MLModel::make(
        description,
        [=, runs = runs_, keep = keepInputs_, calls = calls_, busy = busy_](const MLFeatureProvider& in,
                                                                            MLPredictionOutputs& out) {
            const BusyTimer timer(*busy);
            ++*calls;
            const auto audio = in.multiArray("audio_input");
            const auto hidden = in.multiArray("hidden_state");
            const auto cell = in.multiArray("cell_state");
            // keepInputs is read on every call, so setKeepInputs affects only the calls that
            // follow.
            if (keep->load())
                runs->add({valuesOf(audio), valuesOf(hidden), valuesOf(cell)});
            const float* samples = audio.floatData();
            float loudest = 0;
            // Scanning starts after the context, so context samples never raise the probability.
            // For example, a chunk of 0.9 scores 0.9, and a single -1.2 sample scores 1 after
            // clamping.
            for (std::int64_t i = contextLength; i < inputLength; ++i)
                loudest = std::max(loudest, std::fabs(samples[i]));
            // The noProbability variant writes no probability output at all.
            if (withProbability)
                out.multiArray(probabilityName, {1, 1}, outType).setValue(0, std::clamp(loudest, 0.0f, 1.0f));
            const auto nextHidden = out.multiArray(hiddenName, {1, stateOut}, outType);
            const auto nextCell = out.multiArray(cellName, {1, stateOut}, outType);
            const float* h = hidden.floatData();
            const float* c = cell.floatData();
            // Only the first stateOut values are advanced. Zero states give 1 and 2; fed back in,
            // the third call sees a hidden state of 2.
            for (std::int64_t i = 0; i < stateOut; ++i) {
                nextHidden.setValue(i, h[i] + 1.0f);
                nextCell.setValue(i, c[i] + 2.0f);
            }
        });
    // The model stays registered under implementationName until this object is destroyed.
    registration_ = std::make_unique<MLModelRegistry::Registration>(implementationName, model_);
}

void SyntheticVadModel::write(const std::filesystem::path& repoFolder, bool withCompiledData)
{
    writeStandInFolder(repoFolder, modelFile, implementationName, withCompiledData);
}

std::vector<float> SyntheticVadModel::chunks(const std::vector<float>& probabilities)
{
    std::vector<float> samples;
    samples.reserve(probabilities.size() * 4096);
    for (const float p : probabilities)
        samples.insert(samples.end(), 4096, p);
    return samples;
}

} // namespace parlane::testing
