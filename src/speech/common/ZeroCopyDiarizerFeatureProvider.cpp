/*
 * Builds dictionary feature providers from feature values that already exist rather than from new
 * arrays. chain carries one provider's named output into a new provider under an input name.
 * createBatch pairs waveform arrays with mask arrays. predict wraps one array, prefetches it and
 * runs the model with default prediction options.
 */
#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"

#include "speech/common/ANEMemoryUtils.h"

#include <algorithm>

namespace murmurik {

std::shared_ptr<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(const MLFeatureProvider& source,
                                                                                        const std::string& outputName,
                                                                                        const std::string& inputName,
                                                                                        Features features)
{
    auto value = source.featureValue(outputName);
    if (!value)
        return nullptr;
    // The source's output replaces any entry of the same name already in features.
    features.insert_or_assign(inputName, std::move(*value));
    return std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::move(features));
}

std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> ZeroCopyDiarizerFeatureProvider::createBatch(
    const std::vector<MLMultiArray>& waveforms, const std::vector<MLMultiArray>& masks)
{
    std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> providers;
    // Pairs past the end of the shorter list are dropped: three waveforms and two masks give two
    // providers.
    const auto n = std::min(waveforms.size(), masks.size());
    for (std::size_t i = 0; i < n; ++i)
        providers.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            Features{{"waveform", MLFeatureValue(waveforms[i])}, {"mask", MLFeatureValue(masks[i])}}));
    return providers;
}

std::shared_ptr<const MLFeatureProvider> ZeroCopyDiarizerFeatureProvider::predict(const MLModel& model,
                                                                                  const std::string& inputName,
                                                                                  const MLMultiArray& array)
{
    // The input provider is a local; it only has to outlive the prediction call.
    const ZeroCopyDiarizerFeatureProvider input({{inputName, MLFeatureValue(array)}});
    const MLPredictionOptions options;
    ANEMemoryUtils::prefetchToNeuralEngine(array);
    return model.prediction(input, options);
}

} // namespace murmurik
