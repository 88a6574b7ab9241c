#pragma once
// Greedy token-and-duration (TDT) decoding of one chunk of encoder output with the
// prediction network ("Decoder") and the joint network ("JointDecision").
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/recognizer/ASRConfig.h"
#include "speech/recognizer/TdtDecoderState.h"
#include "speech/recognizer/TdtHypothesis.h"

#include <memory>
#include <vector>

namespace murmurik {

class TdtDecoderV3 {
public:
    explicit TdtDecoderV3(ASRConfig config);

    // Decodes frames [start, min(audioFrameCount, encoderLength)); updates the state in place.
    // Throws ASRError::processingFailed for malformed model outputs, and passes model errors on.
    TdtHypothesis decodeWithTimings(const MLMultiArray& encoderOutput, std::int64_t encoderLength,
                                    std::int64_t audioFrameCount, const MLModel& decoderModel,
                                    const MLModel& jointModel, TdtDecoderState& state, int frameAdjustment,
                                    bool isFinalChunk, std::int64_t globalFrameOffset) const;

    // Copies a prediction-network output ([1, 1, 640] or [1, 640, 1]) into the [1, 640, 1] step array.
    static void prepareDecoderStep(const MLMultiArray& projection, const MLMultiArray& destination);
    static int durationBin(int index, const std::vector<int>& bins);
    // "1x640x1"
    static std::string shapeDescription(const MLMultiArray& array);
    static MLMultiArray requireMultiArray(const std::string& name, const MLFeatureProvider& output,
                                          const std::string& message);

    const ASRConfig& config() const { return config_; }

private:
    struct Call;
    AppLogger logger_{"TDT"};
    ASRConfig config_;
    // Shared by copies; its output backings are replaced before each prediction.
    std::shared_ptr<MLPredictionOptions> predictionOptions_;
};

} // namespace murmurik
