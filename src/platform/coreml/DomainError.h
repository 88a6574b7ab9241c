#pragma once
// A platform error: a domain, a code and a user text (what()).
#include <stdexcept>
#include <string>

namespace parlane::platform {

class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, long code, const std::string& description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code)
    {
    }
    const std::string& domain() const { return domain_; }
    long code() const { return code_; }

private:
    std::string domain_;
    long code_;
};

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
