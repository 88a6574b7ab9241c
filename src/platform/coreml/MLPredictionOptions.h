#pragma once
#include "platform/coreml/MLMultiArray.h"

#include <map>
#include <string>

namespace parlane::platform {

// Options of one prediction: arrays the named outputs are to be written into.
class MLPredictionOptions {
public:
    using OutputBackings = std::map<std::string, MLMultiArray, std::less<>>;

    const OutputBackings& outputBackings() const { return backings_; }
    // Replaces the backings; reuses the map's nodes when the names stay the same.
    void setOutputBackings(const OutputBackings& backings) { backings_ = backings; }

private:
    OutputBackings backings_;
};

} // namespace parlane::platform
