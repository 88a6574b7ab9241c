#pragma once
// The prediction network's recurrent state and what one stream carries from a
// decoding call to the next. Copies share the two arrays (they are written in place).
#include "speech/common/CoreML.h"

#include <optional>

namespace murmurik {

struct TdtDecoderState {
    MLMultiArray hiddenState;
    MLMultiArray cellState;
    std::optional<int> lastToken;
    std::optional<MLMultiArray> predictorOutput;
    std::optional<int> timeJump;

    // Both arrays [2, 1, 640] float32, zero; stops the process when they cannot be made.
    TdtDecoderState();
    // The same, throwing the allocation error.
    static TdtDecoderState makeZeroed();

    // Zeroes both arrays in place (same objects) and clears the rest.
    void reset();
    // Takes "h_out" and "c_out" from a decoder output, each only when present as an array.
    void update(const MLFeatureProvider& output);

private:
    struct Uninitialized {};
    explicit TdtDecoderState(Uninitialized) {}
};

} // namespace murmurik
