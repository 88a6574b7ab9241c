#pragma once
// The Core ML layer's error domain and codes; the error type is the platform's.
#include "platform/base/DomainError.h"

namespace parlane::platform {

// Errors raised by the Core ML layer itself.
inline constexpr const char* coreMLErrorDomain = "com.parlane.coreml";

enum CoreMLErrorCode : long {
    coreMLGeneric = 0,
    coreMLFeatureType = 1,
    coreMLIO = 3,
    coreMLPrediction = 4,
    coreMLInvalidModel = 5,
    coreMLUnsupportedModel = 6,
};

// A compiled model this platform has no runtime for. Fetching the same files again cannot help.
class UnsupportedModelError : public DomainError {
public:
    explicit UnsupportedModelError(const std::string& description)
        : DomainError(coreMLErrorDomain, coreMLUnsupportedModel, description)
    {
    }
};

} // namespace parlane::platform
