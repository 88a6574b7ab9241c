/*
 * Implements the synthetic prediction and joint networks and a builder for padded encoder outputs.
 * The decoder copies its target label into the projection and adds one to every hidden-state
 * value, so a state passed from run to run counts the runs. The joint reads the frame index and
 * the label back out of its inputs and returns whatever the caller's script answers for that pair.
 * Both closures capture the shared call counters, the log and the busy-time total, so the returned
 * struct and the models see the same values.
 */
#include "support/speech/SyntheticTdtModels.h"

#include <cmath>
#include <cstdlib>

namespace parlane::testing {

using namespace parlane::platform;

namespace {

MLMultiArrayConstraint f32(MLMultiArray::Shape shape)
{
    return {std::move(shape), MLMultiArrayDataType::float32, {}};
}
MLMultiArrayConstraint i32(MLMultiArray::Shape shape)
{
    return {std::move(shape), MLMultiArrayDataType::int32, {}};
}

} // namespace

SyntheticTdtModels SyntheticTdtModels::make(Script script, MLMultiArray::Shape projectionShape)
{
    SyntheticTdtModels models;
    // Each state array is [2, 1, 640], 1,280 elements, which is the count the copy loops below
    // use.
    auto decoderDescription = MLModelDescription{}
                                  .input("targets", i32({1, 1}))
                                  .input("target_length", i32({1}))
                                  .input("h_in", f32({2, 1, 640}))
                                  .input("c_in", f32({2, 1, 640}))
                                  .output("decoder", f32(projectionShape))
                                  .output("h_out", f32({2, 1, 640}))
                                  .output("c_out", f32({2, 1, 640}));
    models.decoder = MLModel::make(
        decoderDescription,
        [projectionShape, calls = models.decoderCalls, log = models.decoderLog,
         busy = models.busyNanoseconds](const MLFeatureProvider& in, MLPredictionOutputs& out) {
            const BusyTimer timer(*busy);
            ++*calls;
            const auto label = in.multiArray("targets").value(0);
            const auto hidden = in.multiArray("h_in");
            const auto cell = in.multiArray("c_in");
            // Stores the label, h_in value 0 and the address of the incoming state array, so a
            // test can tell which state came in.
            log->add({static_cast<int>(label), static_cast<float>(hidden.value(0)), hidden.dataPointer()});
            auto projection = out.multiArray("decoder", projectionShape, MLMultiArrayDataType::float32);
            projection.setValue(0, label);
            // Value 1 is h_in value 0 plus one, so a zeroed state gives 1, then 2 on the next run,
            // as long as the caller feeds h_out back into h_in.
            projection.setValue(1, hidden.value(0) + 1);
            // The new state counts the runs since the stream began.
            auto hiddenOut = out.multiArray("h_out", {2, 1, 640}, MLMultiArrayDataType::float32);
            auto cellOut = out.multiArray("c_out", {2, 1, 640}, MLMultiArrayDataType::float32);
            // The pointer path is valid only when all four arrays are contiguous; otherwise each
            // element goes through value and setValue. The cell state is copied unchanged on both
            // paths.
            if (hidden.isContiguous() && cell.isContiguous() && hiddenOut.isContiguous() && cellOut.isContiguous()) {
                const auto* h = hidden.floatData();
                auto* ho = hiddenOut.floatData();
                for (std::int64_t i = 0; i < 1280; ++i)
                    ho[i] = h[i] + 1;
                cellOut.copyElements(cell);
            } else {
                for (std::int64_t i = 0; i < 1280; ++i)
                    hiddenOut.setValue(i, hidden.value(i) + 1);
                cellOut.copyElements(cell);
            }
        });

    auto jointDescription = MLModelDescription{}
                                .input("encoder_step", f32({1, 1024, 1}))
                                .input("decoder_step", f32({1, 640, 1}))
                                .output("token_id", i32({1, 1, 1}))
                                .output("token_prob", f32({1, 1, 1}))
                                .output("duration", i32({1, 1, 1}));
    models.joint = MLModel::make(
        jointDescription,
        [script = std::move(script), calls = models.jointCalls,
         busy = models.busyNanoseconds](const MLFeatureProvider& in, MLPredictionOutputs& out) {
            const BusyTimer timer(*busy);
            ++*calls;
            // Rounding recovers the integer frame index and label that were stored as floats by
            // the encoder output and the decoder projection.
            const auto frame = std::llround(in.multiArray("encoder_step").value(0));
            const auto label = static_cast<int>(std::lround(in.multiArray("decoder_step").value(0)));
            const auto answer = script(frame, label);
            out.multiArray("token_id", {1, 1, 1}, MLMultiArrayDataType::int32).setValue(0, answer.token);
            out.multiArray("token_prob", {1, 1, 1}, MLMultiArrayDataType::float32).setValue(0, answer.probability);
            out.multiArray("duration", {1, 1, 1}, MLMultiArrayDataType::int32).setValue(0, answer.durationIndex);
        });
    return models;
}

MLMultiArray makeEncoderOutput(std::int64_t frames, bool hiddenFirst)
{
    const std::int64_t width = 1024;
    const std::int64_t inner = hiddenFirst ? frames : width;
    const std::int64_t outer = hiddenFirst ? width : frames;
    // Rows are padded to a multiple of 16 floats; for example, 20 frames hidden-first give inner
    // 20, row 32, and 1024 * 32 floats in all.
    const std::int64_t row = (inner + 15) / 16 * 16;
    const std::size_t bytes = static_cast<std::size_t>(row * outer) * sizeof(float);
    void* memory = nullptr;
    // Allocates 64-byte-aligned memory and aborts if that fails. The wrap below takes std::free as
    // the deleter, so the memory lives as long as the array.
    if (posix_memalign(&memory, 64, bytes) != 0)
        std::abort();
    auto* data = static_cast<float*>(memory);
    // The padding is filled too, so every element reads 0.5 before the frame markers are written.
    for (std::int64_t i = 0; i < row * outer; ++i)
        data[i] = 0.5f;
    const MLMultiArray::Shape shape =
        hiddenFirst ? MLMultiArray::Shape{1, width, frames} : MLMultiArray::Shape{1, frames, width};
    // Strides {row * outer, row, 1} describe the padded layout, so the middle dimension steps over
    // a full padded row, not over `inner` elements.
    auto array = MLMultiArray::wrap(memory, bytes, shape, MLMultiArrayDataType::float32, {row * outer, row, 1},
                                    [](void* p) { std::free(p); });
    for (std::int64_t f = 0; f < frames; ++f)
        data[hiddenFirst ? f : f * row] = static_cast<float>(f);
    return array;
}

} // namespace parlane::testing
