/*
 * Validates an encoder output tensor once, in the constructor: rank 3, batch 1, the hidden size on
 * axis 1 or 2, float32, and strides that keep every readable element inside storage. It records
 * the axis strides, the frame count and the base pointer. copyFrame relies on those fields to copy
 * one time step's hidden values into a caller buffer through stridedCopy.
 */
#include "speech/recognizer/EncoderFrameView.h"

#include "speech/recognizer/ASRConstants.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/StridedCopy.h"

#include <limits>

namespace murmurik {

EncoderFrameView::EncoderFrameView(const MLMultiArray& encoderOutput, std::int64_t validLength) : array(encoderOutput)
{
    const auto& shape = encoderOutput.shape();
    if (shape.size() != 3)
        throw ASRError::processingFailed("Invalid encoder output shape: " + MLMultiArray::shapeText(shape));
    if (shape[0] != 1)
        throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    const std::int64_t width = ASRConstants::encoderHiddenSize;
    // Axis 1 is tested first, so a tensor whose axes 1 and 2 both equal the hidden size is read as
    // [1, hidden, T].
    if (shape[1] == width) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else if (shape[2] == width) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + MLMultiArray::shapeText(shape));
    }
    timeStride = encoderOutput.strides()[timeAxis];
    hiddenStride = encoderOutput.strides()[hiddenAxis];
    // validLength caps the frames read. For example, shape [1, 1024, 188] with validLength 150
    // gives count 150, and a validLength of 0 or below throws just after.
    count = std::min(shape[timeAxis], validLength);
    if (count < 1)
        throw ASRError::processingFailed("Encoder output has no frames");
    if (encoderOutput.dataType() != MLMultiArrayDataType::float32)
        throw ASRError::processingFailed("Unsupported encoder output type: " +
                                         std::string(parlane::platform::toString(encoderOutput.dataType())));
    // Every frame that may be read must lie inside the tensor's storage.
    const auto storage = static_cast<std::int64_t>(encoderOutput.capacityBytes() / sizeof(float));
    std::int64_t lastFrame = 0, lastValue = 0, last = 0;
    // The farthest element read sits at (count−1)·timeStride + (width−1)·hiddenStride floats. For
    // example, count 150, timeStride 1 and hiddenStride 188 give 149 + 1023·188 = 192473, which
    // must be below storage. Negative strides or any overflowing step also throw.
    if (timeStride < 0 || hiddenStride < 0 || __builtin_mul_overflow(count - 1, timeStride, &lastFrame) ||
        __builtin_mul_overflow(width - 1, hiddenStride, &lastValue) ||
        __builtin_add_overflow(lastFrame, lastValue, &last) || last >= storage)
        throw ASRError::processingFailed("Encoder output strides out of range: " +
                                         MLMultiArray::shapeText(encoderOutput.strides()));
    // The bound check above counts from offset 0, which matches this base offset.
    timeBaseOffset = 0;
    basePointer = encoderOutput.floatData();
    hiddenSize = width;
}

void EncoderFrameView::copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const
{
    // Keeping index below count keeps sourceOffset within the range the constructor checked.
    if (index < 0 || index >= count)
        throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(index));
    const std::int64_t sourceOffset = index * timeStride + timeBaseOffset;
    // The constructor accepts a zero hidden stride, so it is refused here, at copy time.
    if (hiddenStride == 0)
        throw ASRError::processingFailed("Invalid hidden stride: 0");
    // Sizes and strides are limited to the int32 range before reaching stridedCopy, and the
    // destination stride must also be at least 1.
    constexpr auto int32Max = std::numeric_limits<std::int32_t>::max();
    if (hiddenSize > int32Max)
        throw ASRError::processingFailed("Hidden size exceeds supported range");
    if (hiddenStride > int32Max)
        throw ASRError::processingFailed("Hidden stride exceeds supported range");
    if (destinationStride > int32Max || destinationStride < 1)
        throw ASRError::processingFailed("Destination stride exceeds supported range");
    stridedCopy(basePointer + sourceOffset, hiddenStride, destination, destinationStride, hiddenSize);
}

} // namespace murmurik
