#pragma once
// Synthetic prediction ("Decoder") and joint ("JointDecision") networks with the
// feature contract of the Parakeet models, for driving the real TDT decoder.
//
// The decoder's output carries its label in hidden value 0 and how many times it
// has run in value 1; the joint reads the frame index from encoder value 0 (see
// makeEncoderOutput) and the label from decoder_step value 0, and answers what the
// script says for that frame and label.
#include "platform/coreml/MLModel.h"
#include "support/RunLog.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace parlane::testing {

struct JointAnswer {
    int token = 0;
    float probability = 1.0f;
    int durationIndex = 1;
};

// What the decoder network was run with, run by run.
struct DecoderRun {
    int target = 0;
    float hiddenIn = 0;                  // value 0 of h_in: 0 for a zeroed state
    const void* hiddenStorage = nullptr; // which state array came in
};
using DecoderLog = RunLog<DecoderRun>;

// Adds the time of one model run to a shared total, so that benchmarks can set the
// models' own time against the time of the code around them.
class BusyTimer {
public:
    explicit BusyTimer(std::atomic<std::int64_t>& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~BusyTimer()
    {
        total_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    }
    BusyTimer(const BusyTimer&) = delete;
    BusyTimer& operator=(const BusyTimer&) = delete;

private:
    std::atomic<std::int64_t>& total_;
    std::chrono::steady_clock::time_point start_;
};

struct SyntheticTdtModels {
    using Script = std::function<JointAnswer(std::int64_t frame, int label)>;

    platform::MLModel decoder;
    platform::MLModel joint;
    std::shared_ptr<std::atomic<int>> decoderCalls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> jointCalls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<DecoderLog> decoderLog = std::make_shared<DecoderLog>();
    // Nanoseconds spent inside the models' own functions.
    std::shared_ptr<std::atomic<std::int64_t>> busyNanoseconds = std::make_shared<std::atomic<std::int64_t>>(0);

    // projectionShape: [1, 640, 1] or [1, 1, 640] (or a wrong one, to test refusals).
    static SyntheticTdtModels make(Script script, platform::MLMultiArray::Shape projectionShape = {1, 640, 1});
};

// An encoder output of `frames` frames whose frame f holds f in hidden value 0 and
// 0.5 elsewhere. hiddenFirst gives [1, 1024, frames] (else [1, frames, 1024]); the
// storage uses padded rows, so strides are not the plain ones.
platform::MLMultiArray makeEncoderOutput(std::int64_t frames, bool hiddenFirst = true);

} // namespace parlane::testing
