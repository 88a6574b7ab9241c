#pragma once
// Synthetic prediction ("Decoder") and joint ("JointDecision") networks with the
// feature contract of the Parakeet models, for driving the real TDT decoder.
//
// The decoder's output carries its label in hidden value 0 and how many times it
// has run in value 1; the joint reads the frame index from encoder value 0 (see
// makeEncoderOutput) and the label from decoder_step value 0, and answers what the
// script says for that frame and label.
#include "platform/coreml/MLModel.h"

#include <atomic>
#include <functional>
#include <memory>

namespace parlane::testing {

struct JointAnswer {
    int token = 0;
    float probability = 1.0f;
    int durationIndex = 1;
};

struct SyntheticTdtModels {
    using Script = std::function<JointAnswer(std::int64_t frame, int label)>;

    platform::MLModel decoder;
    platform::MLModel joint;
    std::shared_ptr<std::atomic<int>> decoderCalls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> jointCalls = std::make_shared<std::atomic<int>>(0);

    // projectionShape: [1, 640, 1] or [1, 1, 640] (or a wrong one, to test refusals).
    static SyntheticTdtModels make(Script script,
                                   platform::MLMultiArray::Shape projectionShape = {1, 640, 1});
};

// An encoder output of `frames` frames whose frame f holds f in hidden value 0 and
// 0.5 elsewhere. hiddenFirst gives [1, 1024, frames] (else [1, frames, 1024]); the
// storage uses padded rows, so strides are not the plain ones.
platform::MLMultiArray makeEncoderOutput(std::int64_t frames, bool hiddenFirst = true);

} // namespace parlane::testing
