/*
 * Builds and resets the decoder's recurrent state. makeZeroed allocates both arrays as aligned
 * float32 and zeroes them, and the default constructor aborts if that throws. reset zeroes the
 * existing arrays in place, and update adopts any arrays a decoder output supplies.
 */
#include "speech/recognizer/TdtDecoderState.h"

#include "speech/recognizer/ANEOptimizer.h"
#include "speech/recognizer/ASRConstants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace murmurik {
namespace {

void zero(const MLMultiArray& array)
{
    // Clears the whole capacity, including any padding past the logical elements.
    std::memset(array.dataPointer(), 0, array.capacityBytes());
}

} // namespace

TdtDecoderState TdtDecoderState::makeZeroed()
{
    const Shape shape{2, 1, ASRConstants::decoderHiddenSize};
    // The private tag constructor skips the default constructor, which would otherwise call
    // makeZeroed again and recurse.
    TdtDecoderState state{Uninitialized{}};
    state.hiddenState = makeAlignedMultiArray(shape, MLMultiArrayDataType::float32);
    state.cellState = makeAlignedMultiArray(shape, MLMultiArrayDataType::float32);
    zero(state.hiddenState);
    zero(state.cellState);
    return state;
}

TdtDecoderState::TdtDecoderState()
{
    try {
        *this = makeZeroed();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Failed to allocate decoder state: %s\n", error.what());
        std::abort();
    }
}

void TdtDecoderState::reset()
{
    zero(hiddenState);
    zero(cellState);
    lastToken.reset();
    predictorOutput.reset();
    timeJump.reset();
}

void TdtDecoderState::update(const MLFeatureProvider& output)
{
    if (auto hidden = output.multiArray("h_out"))
        hiddenState = hidden;
    if (auto cell = output.multiArray("c_out"))
        cellState = cell;
}

} // namespace murmurik
