/*
 * Runs greedy token-and-duration decoding over one chunk of encoder frames. decodeWithTimings
 * builds a Call that holds reusable inputs and output backings, and primes the prediction network
 * when the state has neither a token nor a cached output. It then walks the frames: each step
 * pairs the current frame with the prediction output for the last label in the joint network,
 * skips ahead over blanks by their durations, and emits a token, running the prediction network on
 * that token. Through the shared state, the last token, the cached prediction output and the frame
 * overshoot carry over into the next chunk.
 */
#include "speech/recognizer/TdtDecoderV3.h"

#include "speech/recognizer/ANEOptimizer.h"
#include "speech/recognizer/ASRConstants.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/EncoderFrameView.h"
#include "speech/recognizer/StridedCopy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace murmurik {
namespace {

// Start frame used when the previous chunk ended exactly at its boundary (timeJump 0) and no
// adjustment is given.
constexpr int defaultStartFrame = 25;
// With fewer encoder frames, the call returns an empty hypothesis carrying the entry state.
constexpr std::int64_t minimumFrames = 2;

// The joint network's input for every evaluation of one call; its arrays are rewritten in place.
class ReusableJointInput : public MLFeatureProvider {
public:
    ReusableJointInput(MLMultiArray encoderStep, MLMultiArray decoderStep)
        : encoderStep_(std::move(encoderStep)), decoderStep_(std::move(decoderStep))
    {
    }
    std::set<std::string> featureNames() const override { return {"encoder_step", "decoder_step"}; }
    std::optional<MLFeatureValue> featureValue(const std::string& name) const override
    {
        if (name == "encoder_step")
            return MLFeatureValue(encoderStep_);
        if (name == "decoder_step")
            return MLFeatureValue(decoderStep_);
        return std::nullopt;
    }

private:
    MLMultiArray encoderStep_;
    MLMultiArray decoderStep_;
};

// skip is the number of frames the walk advances after this evaluation; duration is the mapped bin
// value.
struct JointResult {
    int token = 0;
    float confidence = 0;
    int duration = 0;
    int skip = 0;
};

} // namespace

// Everything one decoding call makes once and reuses for every frame.
struct TdtDecoderV3::Call {
    const TdtConfig& config;
    const EncoderFrameView& view;
    const MLModel& decoderModel;
    const MLModel& jointModel;
    TdtDecoderState& state;
    MLPredictionOptions& options;

    MLMultiArray targets = MLMultiArray::make({1, 1}, MLMultiArrayDataType::int32);
    MLMultiArray targetLength = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    MLMultiArray encoderStep = makeAlignedMultiArray({1, view.hiddenSize, 1}, MLMultiArrayDataType::float32);
    MLMultiArray decoderStep =
        makeAlignedMultiArray({1, ASRConstants::decoderHiddenSize, 1}, MLMultiArrayDataType::float32);
    // Declared after encoderStep and decoderStep, because both must already be constructed when
    // this is initialised from them.
    ReusableJointInput jointInput{encoderStep, decoderStep};
    // Element stride along the hidden axis, which copyFrame uses to write one frame into
    // encoderStep.
    std::int64_t encoderStepStride = encoderStep.strides()[1];
    float* encoderStepData = encoderStep.floatData();
    // Preallocated joint outputs, installed as backings before every joint prediction because
    // runDecoder replaces the backings.
    MLPredictionOptions::OutputBackings jointBackings{
        {"token_id", MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32)},
        {"token_prob", MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::float32)},
        {"duration", MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32)},
    };

    Call(const TdtConfig& config, const EncoderFrameView& view, const MLModel& decoderModel, const MLModel& jointModel,
         TdtDecoderState& state, MLPredictionOptions& options)
        : config(config), view(view), decoderModel(decoderModel), jointModel(jointModel), state(state), options(options)
    {
        // One label per decoder run, so the length never changes.
        targetLength.int32Data()[0] = 1;
    }

    MLMultiArray runDecoder(int label)
    {
        targets.int32Data()[0] = label;
        const MLDictionaryFeatureProvider input({{"targets", targets},
                                                 {"target_length", targetLength},
                                                 {"h_in", state.hiddenState},
                                                 {"c_in", state.cellState}});
        // The decoder writes its new recurrent state directly into the state's arrays; update then
        // adopts any h_out or c_out arrays the output returns.
        options.setOutputBackings({{"h_out", state.hiddenState}, {"c_out", state.cellState}});
        const auto output = decoderModel.prediction(input, options);
        state.update(*output);
        auto projection = output->multiArray("decoder");
        if (!projection)
            throw ASRError::processingFailed("Invalid decoder output");
        return projection;
    }

    // The cached output for the label, or a run that is used for this step only.
    void prepareStep(int label)
    {
        // Without a cached output, the run still advances the recurrent state, but its projection
        // is not stored.
        const auto projection = state.predictorOutput ? *state.predictorOutput : runDecoder(label);
        prepareDecoderStep(projection, decoderStep);
    }

    JointResult evaluateJoint(std::int64_t frame)
    {
        // Fills encoderStep with this encoder frame, which the joint input reads.
        view.copyFrame(frame, encoderStepData, encoderStepStride);
        options.setOutputBackings(jointBackings);
        const auto output = jointModel.prediction(jointInput, options);
        const auto tokenId = requireMultiArray("token_id", *output, "Joint decision output missing token_id");
        const auto probability = requireMultiArray("token_prob", *output, "Joint decision output missing token_prob");
        const auto durationIndex = requireMultiArray("duration", *output, "Joint decision output missing duration");
        if (tokenId.count() != 1 || probability.count() != 1 || durationIndex.count() != 1)
            throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
        JointResult result;
        result.token = static_cast<int>(tokenId.value(0));
        const auto p = static_cast<float>(probability.value(0));
        // A NaN or infinite probability counts as 0; any other value is clamped to [0, 1].
        result.confidence = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
        result.duration = durationBin(static_cast<int>(durationIndex.value(0)), config.durationBins);
        // A blank never advances by less than one frame; with the bins {0,1,2,3,4}, a blank at
        // index 0 skips 1, while a token at index 0 skips 0 and stays on its frame.
        result.skip = result.token == config.blankId ? std::max(result.duration, 1) : result.duration;
        return result;
    }
};

TdtDecoderV3::TdtDecoderV3(ASRConfig config)
    : config_(std::move(config)), predictionOptions_(std::make_shared<MLPredictionOptions>())
{
}

TdtHypothesis TdtDecoderV3::decodeWithTimings(const MLMultiArray& encoderOutput, std::int64_t encoderLength,
                                              std::int64_t audioFrameCount, const MLModel& decoderModel,
                                              const MLModel& jointModel, TdtDecoderState& state, int frameAdjustment,
                                              bool isFinalChunk, std::int64_t globalFrameOffset) const
{
    const auto& config = config_.tdtConfig;
    TdtHypothesis hypothesis;
    // The hypothesis carries a copy of the state taken on entry, before any of the changes below.
    hypothesis.decState = state;
    if (encoderLength < minimumFrames)
        return hypothesis;
    const EncoderFrameView view(encoderOutput, encoderLength);

    std::int64_t start;
    // Without a timeJump, the start is the adjustment itself; otherwise it is the overshoot plus
    // the adjustment, floored at 0. For example, timeJump 3 with adjustment 5 starts at 8, and
    // with adjustment -10 it starts at 0.
    if (!state.timeJump)
        start = frameAdjustment;
    else if (*state.timeJump == 0 && frameAdjustment == 0)
        start = defaultStartFrame;
    else
        start = std::max<std::int64_t>(0, static_cast<std::int64_t>(*state.timeJump) + frameAdjustment);
    // Frames past the audio length are never visited, even when the encoder produced them.
    const std::int64_t T = std::min(audioFrameCount, encoderLength);
    if (start >= T)
        return hypothesis;

    Call call(config, view, decoderModel, jointModel, state, *predictionOptions_);

    // With neither a token nor a cached output, the existing arrays are zeroed by copying from a
    // fresh state, and the network is primed with blank.
    if (!state.lastToken && !state.predictorOutput) {
        const TdtDecoderState fresh;
        state.hiddenState.copyElements(fresh.hiddenState);
        state.cellState.copyElements(fresh.cellState);
        state.predictorOutput = call.runDecoder(config.blankId);
    }

    // The label that the next prediction step conditions on; it starts as blank when no token is
    // known.
    int label = state.lastToken.value_or(config.blankId);
    std::optional<int> emittedToken;
    // Records the token at its chunk frame plus the global offset, adds its confidence to the
    // score, and caches the decoder output for the token for the next step.
    const auto emit = [&](const JointResult& joint, std::int64_t frame) {
        hypothesis.ySequence.push_back(joint.token);
        hypothesis.timestamps.push_back(frame + globalFrameOffset);
        hypothesis.tokenConfidences.push_back(joint.confidence);
        hypothesis.score += joint.confidence;
        hypothesis.lastToken = joint.token;
        emittedToken = joint.token;
        label = joint.token;
        state.predictorOutput = call.runDecoder(joint.token);
    };

    std::int64_t t = start;
    std::int64_t lastEmissionFrame = -1;
    int emissionsAtFrame = 0;
    int emittedCount = 0;
    while (t < T) {
        call.prepareStep(label);
        auto joint = call.evaluateJoint(t);
        std::int64_t e = t;
        std::int64_t next = e + joint.skip;
        // Follows the blank skips without running the decoder, until a token appears or the walk
        // passes T.
        while (next < T && joint.token == config.blankId) {
            e = next;
            joint = call.evaluateJoint(next);
            next = e + joint.skip;
        }
        // Reaching T on blanks ends the chunk; t keeps the overshoot, which becomes timeJump.
        if (next >= T) {
            t = next;
            break;
        }
        // The counter is raised before the check, so at most maxTokensPerChunk tokens are emitted;
        // with 150, the 151st is dropped and the walk stops.
        if (++emittedCount > config.maxTokensPerChunk) {
            t = next;
            break;
        }
        emit(joint, e);

        bool forceOn = false;
        // Another token on the same frame: the walk stays there while the count is below
        // maxSymbolsPerStep, then is forced onward.
        if (e == lastEmissionFrame) {
            ++emissionsAtFrame;
            if (emissionsAtFrame < config.maxSymbolsPerStep)
                t = next;
            else
                forceOn = true;
        } else if (config.maxSymbolsPerStep > 1) {
            emissionsAtFrame = 1;
            lastEmissionFrame = e;
            t = next;
        } else {
            // With maxSymbolsPerStep at 1 or less, every emission forces the walk onward.
            forceOn = true;
        }
        if (forceOn) {
            emissionsAtFrame = 0;
            lastEmissionFrame = -1;
            // The forced move goes one frame past next, capped at T-1; for example, T 50 and next
            // 49 give 49.
            t = std::min(next + 1, T - 1);
        }
    }

    // On the last chunk, the decoder makes at most maxSymbolsPerStep extra joint evaluations,
    // cycling through the current frame, the last frame and the second-last frame, each capped at
    // view.count-1. It stops early after consecutiveBlankLimit blanks in a row, which with the
    // defaults is 10 passes or 5 blanks.
    if (isFinalChunk) {
        if (config.maxSymbolsPerStep >= 1) {
            int blankRun = 0;
            std::int64_t f = t;
            const std::int64_t c = view.count;
            for (int pass = 0; pass < config.maxSymbolsPerStep && blankRun < config.consecutiveBlankLimit; ++pass) {
                const std::int64_t candidates[] = {std::min(c - 1, f), std::min(c - 1, T - 1),
                                                   std::min(c - 1, std::max<std::int64_t>(0, T - 2))};
                call.prepareStep(label);
                const auto joint = call.evaluateJoint(candidates[pass % 3]);
                if (joint.token == config.blankId) {
                    ++blankRun;
                } else {
                    emit(joint, std::min(T - 1, f));
                    blankRun = 0;
                }
                // f moves forward by at least one frame and is capped at T.
                f = std::min(T, f + std::max(joint.duration, 1));
            }
        }
        // The chunk after a final one starts with no cached prediction, so the state is primed
        // again.
        state.predictorOutput.reset();
    }

    // lastToken changes only when this call emitted something.
    if (emittedToken)
        state.lastToken = emittedToken;
    // The listed tokens discard the cached output, so the next step runs the decoder again.
    if (state.lastToken &&
        std::ranges::find(ASRConstants::dropCacheTokens, *state.lastToken) != std::end(ASRConstants::dropCacheTokens))
        state.predictorOutput.reset();
    if (isFinalChunk)
        state.timeJump.reset();
    else
        state.timeJump = static_cast<int>(t - T);
    return hypothesis;
}

// Copies a float32 projection of shape [1, width, 1] or [1, 1, width] into the [1, width, 1]
// destination, respecting the strides of both arrays.
void TdtDecoderV3::prepareDecoderStep(const MLMultiArray& projection, const MLMultiArray& destination)
{
    const auto& shape = projection.shape();
    const auto shapeList = MLMultiArray::shapeText(shape);
    if (shape.size() != 3)
        throw ASRError::processingFailed("Invalid decoder projection rank: " + shapeList);
    if (shape[0] != 1)
        throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    if (projection.dataType() != MLMultiArrayDataType::float32)
        throw ASRError::processingFailed("Unsupported decoder projection type: " +
                                         std::string(parlane::platform::toString(projection.dataType())));
    const std::int64_t width = ASRConstants::decoderHiddenSize;
    if (destination.dataType() != MLMultiArrayDataType::float32 || destination.shape() != Shape{1, width, 1})
        throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + shapeDescription(destination));
    int hiddenAxis, timeAxis;
    // Axis 2 is checked first; a projection of shape [1, width, width] then fails the time-axis
    // check.
    if (shape[2] == width) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else if (shape[1] == width) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else {
        throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + shapeList);
    }
    if (shape[timeAxis] != 1)
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " + shapeList);
    constexpr auto int32Max = std::numeric_limits<std::int32_t>::max();
    const auto destinationStride = destination.strides()[1];
    if (destinationStride > int32Max)
        throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    const auto h = projection.strides()[hiddenAxis];
    // Bounded by the projection's storage, so padded layouts read correctly and nothing past it is read.
    const auto storage = static_cast<std::int64_t>(projection.capacityBytes() / sizeof(float));
    // The last element read sits at (width-1)*h, so it must fall inside storage; with width 640
    // and stride 1, at least 640 floats are needed.
    if (h < 0 || (width - 1) * h >= storage)
        throw ASRError::processingFailed("Decoder projection stride exceeds buffer bounds");
    if (!(h == 1 && destinationStride == 1) && h > int32Max)
        throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    stridedCopy(projection.floatData(), h, destination.floatData(), destinationStride, width);
}

int TdtDecoderV3::durationBin(int index, const std::vector<int>& bins)
{
    // An index outside the bin list throws instead of reading past its end.
    if (index < 0 || static_cast<std::size_t>(index) >= bins.size())
        throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(index));
    return bins[static_cast<std::size_t>(index)];
}

std::string TdtDecoderV3::shapeDescription(const MLMultiArray& array)
{
    return fmt::format("{}", fmt::join(array.shape(), "x"));
}

MLMultiArray TdtDecoderV3::requireMultiArray(const std::string& name, const MLFeatureProvider& output,
                                             const std::string& message)
{
    // Throws the given message when the output has no array under that name.
    auto array = output.multiArray(name);
    if (!array)
        throw ASRError::processingFailed(message);
    return array;
}

} // namespace murmurik
