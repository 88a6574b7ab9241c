/*
 * Wraps the filter-bank and embedding models for offline extraction. The constructor checks both
 * model descriptions for the inputs and outputs it needs, logging and throwing processingFailed
 * when one is missing. From those descriptions it fixes the input shapes, the samples per window,
 * the weight frame count and the batch cap. Audio and weights are copied into arrays from the ANE
 * memory optimizer, row by row when an array is strided. The filter bank runs as one batch
 * prediction over its audio arrays, while the embedding model runs once per features-and-weights
 * pair and returns its output as a flat float vector.
 */
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"

#include "speech/common/ANEMemoryUtils.h"
#include "speech/common/MultiArrayFloats.h"
#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace murmurik {

namespace {

// Weight frame count used when the weights input gives no usable size.
constexpr std::int64_t fallbackWeightFrames = 589;

// The transparent comparator lets find take a string_view without building a std::string.
const MLFeatureDescription* feature(const std::map<std::string, MLFeatureDescription, std::less<>>& features,
                                    std::string_view name)
{
    const auto found = features.find(name);
    return found == features.end() ? nullptr : &found->second;
}

const MLMultiArrayConstraint* constraintOf(const MLFeatureDescription* description)
{
    // Null when the feature is absent or carries no multiarray constraint, which callers treat as
    // a missing input.
    return description && description->multiArrayConstraint ? &*description->multiArrayConstraint : nullptr;
}

bool isMultiArray(const MLFeatureDescription* description)
{
    return description && description->type == MLFeatureType::multiArray;
}

std::int64_t preferredAt(const Shape& preferred, std::size_t i)
{
    // An empty preference gives 1, and a shorter preference repeats its last entry; for example,
    // {1, 80000} at index 2 gives 80000.
    if (preferred.empty())
        return 1;
    return i < preferred.size() ? preferred[i] : preferred.back();
}

Shape raised(Shape shape)
{
    // Turns zero or negative entries, used for flexible sizes, into 1.
    for (auto& entry : shape)
        entry = std::max<std::int64_t>(entry, 1);
    return shape;
}

Shape preferredShape(std::size_t dimensions, std::int64_t last)
{
    // All ones except the last entry; for example, (3, 80000) gives {1, 1, 80000}. Callers always
    // pass at least 2 dimensions.
    Shape shape(dimensions, 1);
    shape.back() = last;
    return shape;
}

std::string joined(const Shape& shape)
{
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? "×" : "") + std::to_string(shape[i]);
    return text;
}

} // namespace

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(MLModel fbankModel, MLModel embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)), embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)), config_(std::move(config)), logger_("OfflineEmbedding"),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>())
{
    // Logs the text and returns the exception, so each check reads as one throw.
    const auto refuse = [this](const std::string& text) {
        logger_.error(text);
        return OfflineDiarizationError::processingFailed(text);
    };
    const auto& fbank = fbankModel_.modelDescription();
    const auto& embedding = embeddingModel_.modelDescription();

    const auto* audio = constraintOf(feature(fbank.inputDescriptionsByName, fbankInputName));
    if (!audio)
        throw refuse("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    const auto window = config_.samplesPerWindow();
    // The model's own last size, capped by the configured window and kept at no less than 1; for
    // example, a model size of 160000 with a window of 80000 gives 80000.
    audioSampleCount_ = std::max<std::int64_t>(1, std::min(lastDimension(audio, window), window));
    // At least three dimensions, with the sample count last and ones elsewhere unless the model
    // fixes a size.
    fbankInputShape_ =
        resolvedShape(audio, preferredShape(std::max<std::size_t>(dimensionCount(audio), 3), audioSampleCount_));

    if (!isMultiArray(feature(fbank.outputDescriptionsByName, fbankOutputName)))
        throw refuse("FBANK model missing `fbank_features` multiarray output");
    if (!isMultiArray(feature(embedding.inputDescriptionsByName, fbankFeatureName)))
        throw refuse("Embedding model missing `fbank_features` multiarray input");
    const auto* weights = constraintOf(feature(embedding.inputDescriptionsByName, weightInputName));
    if (!weights)
        throw refuse("Embedding model missing `weights` multiarray input");
    // Frames come from the weights input's last usable dimension, otherwise the fallback.
    weightFrameCount_ = std::max<std::int64_t>(1, lastDimension(weights, fallbackWeightFrames));
    weightInputShape_ =
        resolvedShape(weights, preferredShape(std::max<std::size_t>(dimensionCount(weights), 2), weightFrameCount_));
    // Clamped to between 1 and 32; for example, a configured 0 gives 1 and a configured 64 gives
    // 32.
    modelBatchLimit_ = std::min<std::int64_t>(std::max<std::int64_t>(config_.embeddingBatchSize(), 1), 32);
    // Only presence is checked here, not that the output is a multiarray.
    if (!feature(embedding.outputDescriptionsByName, embeddingOutputName))
        throw refuse("Embedding model missing `embedding` multiarray output");

    logger_.debug(fmt::format("Offline embedding configured with FBANK input {}[{}] → {}; embedding consumes {} + "
                              "{}[{}] (frames={}), maxBatch={}, output={}",
                              fbankInputName, joined(fbankInputShape_), fbankOutputName, fbankFeatureName,
                              weightInputName, joined(weightInputShape_), weightFrameCount_, modelBatchLimit_,
                              embeddingOutputName));
}

std::int64_t OfflineEmbeddingExtractor::lastDimension(const MLMultiArrayConstraint* constraint, std::int64_t fallback)
{
    // Uses the last size when it is fixed (at least 1), else the one before it, else the fallback;
    // for example, {1, 80, 0} gives 80.
    if (!constraint || constraint->shape.empty())
        return fallback;
    const auto& shape = constraint->shape;
    if (shape.back() >= 1)
        return shape.back();
    if (shape.size() >= 2 && shape[shape.size() - 2] >= 1)
        return shape[shape.size() - 2];
    return fallback;
}

std::size_t OfflineEmbeddingExtractor::dimensionCount(const MLMultiArrayConstraint* constraint)
{
    if (!constraint)
        return 0;
    // Enumerated shapes take precedence over the plain shape, and both over the size ranges,
    // matching resolvedShape.
    const auto& enumerated = constraint->shapeConstraint.enumeratedShapes;
    if (!enumerated.empty() && !enumerated.front().empty())
        return enumerated.front().size();
    if (!constraint->shape.empty())
        return constraint->shape.size();
    return constraint->shapeConstraint.sizeRanges.size();
}

Shape OfflineEmbeddingExtractor::mergedShape(const Shape& shape, const Shape& preferred)
{
    if (shape.empty())
        return raised(preferred);
    // Fixed sizes are kept and flexible ones are taken from the preference; for example, {1, 0, 0}
    // with preference {1, 1, 80000} gives {1, 1, 80000}.
    Shape merged(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i)
        merged[i] = shape[i] >= 1 ? shape[i] : std::max<std::int64_t>(1, preferredAt(preferred, i));
    return merged;
}

Shape OfflineEmbeddingExtractor::resolvedShape(const MLMultiArrayConstraint* constraint, const Shape& preferred)
{
    if (!constraint)
        return raised(preferred);
    const auto& enumerated = constraint->shapeConstraint.enumeratedShapes;
    if (!enumerated.empty() && !enumerated.front().empty())
        return mergedShape(enumerated.front(), preferred);
    if (!constraint->shape.empty())
        return mergedShape(constraint->shape, preferred);
    const auto& ranges = constraint->shapeConstraint.sizeRanges;
    if (!ranges.empty()) {
        Shape shape(ranges.size());
        for (std::size_t i = 0; i < ranges.size(); ++i)
            shape[i] = std::max<std::int64_t>(1, ranges[i].first >= 1 ? ranges[i].first : preferredAt(preferred, i));
        return shape;
    }
    return raised(preferred);
}

MLMultiArray OfflineEmbeddingExtractor::makeFilledArray(const Shape& shape, const float* values,
                                                        std::int64_t count) const
{
    // The allocator hands out zeroed storage.
    const auto array = memoryOptimizer_->createAlignedArray(shape, MLMultiArrayDataType::float32);
    fill(array, values, count);
    return array;
}

void OfflineEmbeddingExtractor::fill(const MLMultiArray& array, const float* values, std::int64_t count)
{
    // By logical index, so that padded rows stay right.
    const auto k = std::max<std::int64_t>(0, std::min(array.count(), count));
    if (k == 0)
        return;
    if (array.isContiguous()) {
        copyFloats(values, 0, k, array.floatData());
        return;
    }
    const auto rowLength = array.shape().back();
    // The stride of the second-to-last dimension separates rows; with fewer than two strides, rows
    // are taken as packed.
    const auto rowStride = array.strides().size() >= 2 ? array.strides()[array.strides().size() - 2] : rowLength;
    // For example, with rows of 4, a row stride of 8 and k = 10, the copies are 4, 4 and 2 floats
    // at offsets 0, 8 and 16.
    for (std::int64_t done = 0, row = 0; done < k; done += rowLength, ++row)
        copyFloats(values, done, std::min(rowLength, k - done), array.floatData() + row * rowStride);
}

MLMultiArray OfflineEmbeddingExtractor::makeAudioArray(const float* samples, std::int64_t count) const
{
    // Audio longer than the model's sample count is cut; shorter audio leaves the rest of the
    // array at zero.
    return makeFilledArray(fbankInputShape_, samples, std::min(audioSampleCount_, count));
}

MLMultiArray OfflineEmbeddingExtractor::makeAudioArray(const StreamingAudioSampleSource& source, std::int64_t offset,
                                                       std::int64_t count) const
{
    const auto array = memoryOptimizer_->createAlignedArray(fbankInputShape_, MLMultiArrayDataType::float32);
    // The smallest of array size, model sample count and requested count; a request of 0 returns
    // the zeroed array untouched.
    const auto k = std::max<std::int64_t>(0, std::min({array.count(), audioSampleCount_, count}));
    if (k == 0)
        return array;
    // Straight from the source into a plain array: an hour's windows are over a gigabyte of samples.
    if (array.isContiguous()) {
        source.copySamples(array.floatData(), offset, k);
        return array;
    }
    // A strided array needs the samples in a temporary buffer first so that fill can place them
    // row by row.
    std::vector<float> samples(static_cast<std::size_t>(k), 0.0f);
    source.copySamples(samples.data(), offset, k);
    fill(array, samples.data(), k);
    return array;
}

MLMultiArray OfflineEmbeddingExtractor::makeWeightsArray(std::span<const float> weights) const
{
    // Weights beyond the model's frame count are ignored; fewer weights leave the remaining frames
    // at zero.
    return makeFilledArray(weightInputShape_, weights.data(),
                           std::min(weightFrameCount_, static_cast<std::int64_t>(weights.size())));
}

std::vector<MLMultiArray> OfflineEmbeddingExtractor::runFbankBatch(const std::vector<MLMultiArray>& audio) const
{
    // No inputs means no prediction is made at all.
    if (audio.empty())
        return {};
    MLBatchProvider inputs;
    for (const auto& array : audio)
        inputs.append(std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            ZeroCopyDiarizerFeatureProvider::Features{{fbankInputName, MLFeatureValue(array)}}));
    const MLPredictionOptions options;
    for (const auto& array : audio)
        ANEMemoryUtils::prefetchToNeuralEngine(array);
    const auto results = fbankModel_.predictions(inputs, options);
    // A count mismatch would shift features against their inputs, so it is treated as a failure.
    if (results.count() != audio.size())
        throw OfflineDiarizationError::processingFailed(
            fmt::format("FBANK batch produced {} outputs for {} inputs", results.count(), audio.size()));
    std::vector<MLMultiArray> features;
    features.reserve(audio.size());
    for (std::size_t i = 0; i < results.count(); ++i) {
        const auto value = results.features(i).featureValue(fbankOutputName);
        auto array = value ? value->multiArrayValue() : MLMultiArray{};
        if (!array)
            throw OfflineDiarizationError::processingFailed(
                fmt::format("FBANK model missing {} output at batch index {}", fbankOutputName, i));
        features.push_back(std::move(array));
    }
    return features;
}

MLMultiArray OfflineEmbeddingExtractor::runFbank(const MLMultiArray& audio) const
{
    // A one-element batch, so single and batched calls share the same checks.
    const auto features = runFbankBatch({audio});
    if (features.empty())
        throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    return features.front();
}

std::vector<float> OfflineEmbeddingExtractor::runEmbedding(const MLMultiArray& fbankFeatures,
                                                           const MLMultiArray& weights) const
{
    const ZeroCopyDiarizerFeatureProvider input(
        {{fbankFeatureName, MLFeatureValue(fbankFeatures)}, {weightInputName, MLFeatureValue(weights)}});
    const MLPredictionOptions options;
    const auto output = embeddingModel_.prediction(input, options);
    const auto value = output->featureValue(embeddingOutputName);
    const auto embedding = value ? value->multiArrayValue() : MLMultiArray{};
    if (!embedding)
        throw OfflineDiarizationError::processingFailed(std::string("Embedding model missing ") + embeddingOutputName +
                                                        " output");
    // Flattened through logicalFloats into a plain vector.
    return logicalFloats(embedding);
}

void OfflineEmbeddingExtractor::warmUpModels() const
{
    // The allocator's zeroed storage serves as silent audio; both predictions' results are
    // discarded.
    const auto audio = memoryOptimizer_->createAlignedArray(fbankInputShape_, MLMultiArrayDataType::float32);
    const auto features = runFbank(audio);
    const std::vector<float> zeros(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    runEmbedding(features, makeWeightsArray(zeros));
}

void OfflineEmbeddingExtractor::copyFloats(const float* source, std::int64_t offset, std::int64_t count,
                                           float* destination)
{
    // Does nothing for a null destination, a non-positive count or a copy onto itself; memmove
    // tolerates overlapping ranges otherwise.
    if (!destination || count <= 0 || source + offset == destination)
        return;
    std::memmove(destination, source + offset, static_cast<std::size_t>(count) * sizeof(float));
}

} // namespace murmurik
