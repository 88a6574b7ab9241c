/*
 * Builds a synthetic speaker-embedding model whose prediction closure reads the waveform and mask,
 * optionally records them, and turns the share of masked frames in which each synthetic voice
 * sounds into an embedding row through SyntheticVoices. The counters and the input log live in a
 * State shared by pointer with the closure, so the object's accessors read what the model's calls
 * wrote, and the registration ties the model to implementationName.
 */
#include "support/speech/diarization/SyntheticEmbeddingModel.h"

#include "support/speech/SyntheticTdtModels.h"
#include "support/speech/diarization/StandInFolder.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <cmath>
#include <stdexcept>

namespace parlane::testing {

using namespace parlane::platform;

namespace {

constexpr std::int64_t embeddingWindow = 160000;
constexpr std::int64_t embeddingLength = 256;

} // namespace

SyntheticEmbeddingModel::SyntheticEmbeddingModel(Variant variant)
{
    // Only the float16 variant changes the output type; every other variant declares float32.
    const auto type = variant == Variant::float16 ? MLMultiArrayDataType::float16 : MLMultiArrayDataType::float32;
    const MLMultiArray::Shape outShape =
        variant == Variant::hundredValues ? MLMultiArray::Shape{1, 100} : MLMultiArray::Shape{3, embeddingLength};
    auto description =
        MLModelDescription{}
            .input("waveform", MLMultiArrayConstraint{{3, embeddingWindow}, MLMultiArrayDataType::float32, {}})
            .input("mask", MLMultiArrayConstraint{{3, 0}, MLMultiArrayDataType::float32, {}});
    if (variant != Variant::noEmbedding)
        description.output("embedding", MLMultiArrayConstraint{outShape, type, {}});

    // The closure holds its own copy of the State pointer, so State stays alive while the model
    // holds the closure, even if this object is destroyed first.
    model_ = MLModel::make(description, [=, state = state_](const MLFeatureProvider& in, MLPredictionOutputs& out) {
        // The timer is handed state->busy, the same counter busyNanoseconds reads.
        const BusyTimer timer(state->busy);
        // The count rises before the failure check, so failFromCall(2) lets calls 0 and 1 through,
        // and each later call throws but is still counted.
        const auto call = state->calls++;
        if (state->failFrom >= 0 && call >= state->failFrom)
            throw std::runtime_error("synthetic embedding model failed");
        const auto waveform = in.multiArray("waveform");
        const auto mask = in.multiArray("mask");
        const auto frames = mask.shape()[1];
        const float* samples = waveform.floatData();
        std::vector<float> maskRow(static_cast<std::size_t>(frames));
        // In row-major order, row 0 of the [3, F] mask sits at flat indices 0 to F-1.
        for (std::int64_t f = 0; f < frames; ++f)
            maskRow[static_cast<std::size_t>(f)] = static_cast<float>(mask.value(f));
        if (state->keepInputs) {
            std::vector<float> others;
            // Flat indices F through 3F-1 are mask rows 1 and 2, back to back.
            for (std::int64_t i = frames; i < 3 * frames; ++i)
                others.push_back(static_cast<float>(mask.value(i)));
            state->runs->add({std::vector<float>(samples, samples + embeddingWindow), maskRow, others});
        }
        if (variant == Variant::noEmbedding)
            return;

        std::array<double, 3> present{};
        std::int64_t masked = 0;
        for (std::int64_t f = 0; f < frames; ++f) {
            if (!(maskRow[static_cast<std::size_t>(f)] > 0))
                continue;
            std::int64_t start = f * SyntheticVoices::frameSamples;
            std::int64_t length = SyntheticVoices::frameSamples;
            // For any other frame count, the 160000-sample window is split evenly: with F = 10,
            // frame 3 covers samples 48000 to 63999.
            if (frames != 589) {
                start = f * embeddingWindow / frames;
                length = (f + 1) * embeddingWindow / frames - start;
            }
            const auto voices = SyntheticVoices::presentVoices(samples + start, length);
            for (std::size_t v = 0; v < 3; ++v)
                present[v] += voices[v] ? 1 : 0;
            ++masked;
        }
        std::array<double, 3> shares{};
        // With no masked frame, every share stays 0.
        for (std::size_t v = 0; v < 3 && masked > 0; ++v)
            shares[v] = present[v] / static_cast<double>(masked);
        const auto row = SyntheticVoices::embeddingOf(shares);
        auto embedding = out.multiArray("embedding", outShape, type);
        // Writing stops at 256 values: the hundredValues output gets its first 100, and the [3,
        // 256] output gets only row 0, so rows 1 and 2 are left as created.
        const auto written = std::min<std::int64_t>(embedding.count(), embeddingLength);
        for (std::int64_t i = 0; i < written; ++i)
            embedding.setValue(i, row[static_cast<std::size_t>(i)]);
    });
    registration_ = std::make_unique<MLModelRegistry::Registration>(implementationName, model_);
}

void SyntheticEmbeddingModel::write(const std::filesystem::path& repoFolder, bool withCompiledData)
{
    writeStandInFolder(repoFolder, modelFile, implementationName, withCompiledData);
}

} // namespace parlane::testing
