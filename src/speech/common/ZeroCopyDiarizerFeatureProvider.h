#pragma once
// A feature provider over a fixed map of values, so that arrays reach a model
// (or one model's output the next model) without a copy.
#include "speech/common/CoreML.h"

#include <memory>
#include <vector>

namespace murmurik {

class ZeroCopyDiarizerFeatureProvider : public MLDictionaryFeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(Features features) : MLDictionaryFeatureProvider(std::move(features)) {}

    // The further features plus the source's output under the input name; nothing
    // when the source has no such output.
    static std::shared_ptr<ZeroCopyDiarizerFeatureProvider> chain(const MLFeatureProvider& source,
                                                                  const std::string& outputName,
                                                                  const std::string& inputName, Features features = {});
    // One provider per pair ("waveform", "mask"), up to the shorter list.
    static std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> createBatch(
        const std::vector<MLMultiArray>& waveforms, const std::vector<MLMultiArray>& masks);
    // The model's prediction on one array under the input name, the array prefetched to the engine first.
    static std::shared_ptr<const MLFeatureProvider> predict(const MLModel& model, const std::string& inputName,
                                                            const MLMultiArray& array);
};

} // namespace murmurik
