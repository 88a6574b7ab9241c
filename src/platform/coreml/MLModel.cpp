/*
 * Runs predictions for models built from in-process functions. prediction() first checks each
 * described input. It then collects outputs in an MLPredictionOutputs backed by a dictionary
 * provider and calls the model's function. Last, it copies scratch arrays into any caller backings
 * that overlapped an input. The Impl is immutable and shared, so copies of a model share its
 * description and functions.
 */
#include "platform/coreml/MLModel.h"

#include "platform/coreml/DomainError.h"
#include "platform/coreml/MLModelLoader.h"

#include <fmt/format.h>

namespace parlane::platform {

// Shared as const by every copy of a model; withConfiguration builds a new Impl rather than
// changing this one.
struct MLModel::Impl {
    MLModelDescription description;
    PredictFunction predict;
    MLModelConfiguration configuration;
    BatchFunction batchPredict;
};

namespace {

[[noreturn]] void fail(long code, const std::string& message)
{
    throw DomainError(coreMLErrorDomain, code, message);
}

// Byte ranges [start, start + spanElements × element size) intersect when each starts before the
// other ends; ranges that only touch, such as [0,16) and [16,32), do not overlap.
bool overlaps(const MLMultiArray& a, const MLMultiArray& b)
{
    const auto* aStart = static_cast<const std::byte*>(a.dataPointer());
    const auto* bStart = static_cast<const std::byte*>(b.dataPointer());
    const auto* aEnd = aStart + static_cast<std::size_t>(a.spanElements()) * elementSize(a.dataType());
    const auto* bEnd = bStart + static_cast<std::size_t>(b.spanElements()) * elementSize(b.dataType());
    return aStart < bEnd && bStart < aEnd;
}

// Only described inputs are checked, and extra features in the provider are ignored. A missing
// optional input is skipped; any other missing input, wrong type or rejected shape throws
// coreMLFeatureType.
void checkInputs(const MLModelDescription& description, const MLFeatureProvider& input)
{
    for (const auto& [name, feature] : description.inputDescriptionsByName) {
        const auto value = input.featureValue(name);
        if (!value) {
            if (feature.isOptional)
                continue;
            fail(coreMLFeatureType, fmt::format("Feature {} is required but not specified.", name));
        }
        if (value->type() != feature.type)
            fail(coreMLFeatureType, fmt::format("Feature {} has the wrong type.", name));
        if (feature.multiArrayConstraint) {
            const auto array = value->multiArrayValue();
            if (!feature.multiArrayConstraint->allowsShape(array.shape()))
                fail(coreMLFeatureType,
                     fmt::format("Feature {} has shape {}, which the model does not accept.", name,
                                 MLMultiArray::shapeText(array.shape())));
        }
    }
}

} // namespace

bool MLPredictionOutputs::overlapsInput(const MLMultiArray& array) const
{
    for (const auto& [name, feature] : description_.inputDescriptionsByName) {
        if (feature.type != MLFeatureType::multiArray)
            continue;
        if (const auto value = input_.featureValue(name))
            if (const auto in = value->multiArrayValue(); in && overlaps(in, array))
                return true;
    }
    return false;
}

MLMultiArray MLPredictionOutputs::multiArray(const std::string& name, MLMultiArray::Shape shape,
                                             MLMultiArrayDataType type)
{
    const auto& backings = options_.outputBackings();
    const auto found = backings.find(name);
    // A missing or null backing gets a fresh array, recorded as the output.
    if (found == backings.end() || !found->second) {
        auto array = MLMultiArray::make(std::move(shape), type);
        result_->set(name, array);
        return array;
    }
    const auto& backing = found->second;
    if (backing.shape() != shape || backing.dataType() != type)
        fail(coreMLPrediction,
             fmt::format("Output backing for {} is {} {}, but the model produces {} {}.", name,
                         toString(backing.dataType()), MLMultiArray::shapeText(backing.shape()), toString(type),
                         MLMultiArray::shapeText(shape)));
    result_->set(name, backing);
    // A backing that aliases an input is recorded as the result but not handed out; the
    // implementation writes into scratch, and prediction() copies it over afterwards, so inputs
    // stay unchanged while outputs are written.
    if (!overlapsInput(backing))
        return backing;
    auto scratch = MLMultiArray::make(std::move(shape), type);
    pendingCopies_.emplace_back(scratch, backing);
    return scratch;
}

void MLPredictionOutputs::set(const std::string& name, MLFeatureValue value)
{
    result_->set(name, std::move(value));
}

MLModel MLModel::make(MLModelDescription description, PredictFunction predict, MLModelConfiguration configuration,
                      BatchFunction batchPredict)
{
    MLModel model;
    model.impl_ = std::make_shared<const Impl>(
        Impl{std::move(description), std::move(predict), configuration, std::move(batchPredict)});
    return model;
}

MLModel MLModel::load(const std::filesystem::path& folder, const MLModelConfiguration& configuration)
{
    return MLModelLoader::load(folder, configuration);
}

const MLModelDescription& MLModel::modelDescription() const
{
    return impl_->description;
}

const MLModelConfiguration& MLModel::configuration() const
{
    return impl_->configuration;
}

MLModel MLModel::withConfiguration(MLModelConfiguration configuration) const
{
    MLModel model;
    model.impl_ =
        std::make_shared<const Impl>(Impl{impl_->description, impl_->predict, configuration, impl_->batchPredict});
    return model;
}

std::shared_ptr<const MLFeatureProvider> MLModel::prediction(const MLFeatureProvider& input,
                                                             const MLPredictionOptions& options) const
{
    if (!impl_)
        fail(coreMLInvalidModel, "Prediction on a model that was not loaded.");
    checkInputs(impl_->description, input);
    MLPredictionOutputs outputs(input, impl_->description, options);
    impl_->predict(input, outputs);
    // These copies run only when predict returns normally; if it throws, the aliased backings are
    // left untouched.
    for (auto& [scratch, backing] : outputs.pendingCopies_)
        backing.copyElements(scratch);
    return outputs.result_;
}

MLBatchProvider MLModel::predictions(const MLBatchProvider& inputs, const MLPredictionOptions& options) const
{
    // Every input is checked before the batch function runs, so one bad input fails the whole
    // batch; otherwise each input goes through prediction().
    if (impl_ && impl_->batchPredict) {
        for (std::size_t i = 0; i < inputs.count(); ++i)
            checkInputs(impl_->description, inputs.features(i));
        return impl_->batchPredict(inputs, options);
    }
    MLBatchProvider results;
    for (std::size_t i = 0; i < inputs.count(); ++i)
        results.append(prediction(inputs.features(i), options));
    return results;
}

} // namespace parlane::platform
