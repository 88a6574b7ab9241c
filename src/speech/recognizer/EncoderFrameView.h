#pragma once
// A read-only strided view over one encoder output tensor ([1, 1024, T] or
// [1, T, 1024], float32) that copies single frames out of it.
#include "speech/common/CoreML.h"

#include <cstdint>

namespace murmurik {

class EncoderFrameView {
public:
    // Throws ASRError::processingFailed for shapes, types or strides it cannot read.
    EncoderFrameView(const MLMultiArray& encoderOutput, std::int64_t validLength);

    // Copies frame index's values to destination[0], destination[stride], ...
    void copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const;

    std::int64_t hiddenSize = 0;
    std::int64_t count = 0;
    MLMultiArray array;
    int timeAxis = 0;
    int hiddenAxis = 0;
    std::int64_t timeStride = 0;
    std::int64_t hiddenStride = 0;
    std::int64_t timeBaseOffset = 0;
    const float* basePointer = nullptr;
};

} // namespace murmurik
