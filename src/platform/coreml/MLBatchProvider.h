/*
 * Holds an ordered list of shared, read-only feature providers. The index accessors go through
 * vector::at, so an index at or past count() throws std::out_of_range.
 */
#pragma once
// A list of feature providers: the inputs or outputs of a batch prediction.
#include "platform/coreml/MLFeatureProvider.h"

#include <memory>
#include <vector>

namespace parlane::platform {

class MLBatchProvider {
public:
    MLBatchProvider() = default;
    explicit MLBatchProvider(std::vector<std::shared_ptr<const MLFeatureProvider>> providers)
        : providers_(std::move(providers))
    {
    }
    std::size_t count() const { return providers_.size(); }
    const MLFeatureProvider& features(std::size_t index) const { return *providers_.at(index); }
    // Shares ownership with the caller, whereas the reference from features() is valid only while
    // this batch holds the provider.
    std::shared_ptr<const MLFeatureProvider> provider(std::size_t index) const { return providers_.at(index); }
    void append(std::shared_ptr<const MLFeatureProvider> provider) { providers_.push_back(std::move(provider)); }

private:
    std::vector<std::shared_ptr<const MLFeatureProvider>> providers_;
};

} // namespace parlane::platform
