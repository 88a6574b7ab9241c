#pragma once
// The operating system's on-device language model. Linux has none: the
// default model always reports itself unavailable; tests install a fake.

#include <memory>
#include <optional>

namespace parlane::platform {

class SystemLanguageModel {
public:
    enum class UnavailableReason { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, other };

    virtual ~SystemLanguageModel() = default;

    // None when the model can be used right now.
    virtual std::optional<UnavailableReason> unavailableReason() const = 0;
    bool isAvailable() const { return !unavailableReason().has_value(); }

    // The model the system offers; read afresh by callers, never cached.
    static std::shared_ptr<SystemLanguageModel> defaultModel();
    // Replaces the default model; nullptr restores the system's (tests).
    static void setDefaultForTesting(std::shared_ptr<SystemLanguageModel> model);
};

} // namespace parlane::platform
