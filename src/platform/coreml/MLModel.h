#pragma once
// A model that runs predictions. On this platform every model is an implementation
// registered in-process (see MLModelRegistry); MLModel::make builds one from a
// description and a function.
#include "platform/coreml/MLBatchProvider.h"
#include "platform/coreml/MLDictionaryFeatureProvider.h"
#include "platform/coreml/MLModelConfiguration.h"
#include "platform/coreml/MLModelDescription.h"
#include "platform/coreml/MLPredictionOptions.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace parlane::platform {

// Where an implementation puts its outputs during one prediction.
class MLPredictionOutputs {
public:
    // The array to write the named output into: the caller's backing when one was
    // given (a backing that shares memory with an input is filled after the
    // prediction, so implementations may read inputs while writing outputs), else a
    // new zero-filled array. Throws DomainError when a backing's shape or type differs.
    MLMultiArray multiArray(const std::string& name, MLMultiArray::Shape shape, MLMultiArrayDataType type);
    void set(const std::string& name, MLFeatureValue value);

private:
    friend class MLModel;
    MLPredictionOutputs(const MLFeatureProvider& input, const MLModelDescription& description,
                        const MLPredictionOptions& options)
        : input_(input), description_(description), options_(options)
    {
    }
    bool overlapsInput(const MLMultiArray& array) const;

    const MLFeatureProvider& input_;
    const MLModelDescription& description_;
    const MLPredictionOptions& options_;
    std::shared_ptr<MLDictionaryFeatureProvider> result_ = std::make_shared<MLDictionaryFeatureProvider>();
    std::vector<std::pair<MLMultiArray, MLMultiArray>> pendingCopies_; // scratch -> backing
};

class MLModel {
public:
    // Must be safe to call from several threads at once if the model is shared so.
    using PredictFunction = std::function<void(const MLFeatureProvider& input, MLPredictionOutputs& outputs)>;
    // Answers a whole batch at once (its inputs already checked); without one a batch is one prediction per input.
    using BatchFunction =
        std::function<MLBatchProvider(const MLBatchProvider& inputs, const MLPredictionOptions& options)>;

    MLModel() = default;
    static MLModel make(MLModelDescription description, PredictFunction predict,
                        MLModelConfiguration configuration = {}, BatchFunction batchPredict = {});
    // Loads a compiled model folder (see MLModelLoader).
    static MLModel load(const std::filesystem::path& folder, const MLModelConfiguration& configuration = {});

    explicit operator bool() const { return impl_ != nullptr; }
    const MLModelDescription& modelDescription() const;
    const MLModelConfiguration& configuration() const;
    MLModel withConfiguration(MLModelConfiguration configuration) const;

    // Checks the inputs against the description, runs the model and returns its outputs.
    std::shared_ptr<const MLFeatureProvider> prediction(const MLFeatureProvider& input,
                                                        const MLPredictionOptions& options = {}) const;
    MLBatchProvider predictions(const MLBatchProvider& inputs, const MLPredictionOptions& options = {}) const;
    // The one way the speech package runs a prediction; blocking here.
    std::shared_ptr<const MLFeatureProvider> compatPrediction(const MLFeatureProvider& input,
                                                              const MLPredictionOptions& options = {}) const
    {
        return prediction(input, options);
    }

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

} // namespace parlane::platform
