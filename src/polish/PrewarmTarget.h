#pragma once

#include "model/ResolvedPolishEngine.h"

#include <string>
#include <variant>

namespace parlane {

// What to warm up when a take starts.
struct PrewarmTarget {
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };
    // The system's on-device model.
    struct OnDevice {
        friend bool operator==(const OnDevice&, const OnDevice&) = default;
    };
    struct LocalModel {
        std::string modelID;
        friend bool operator==(const LocalModel&, const LocalModel&) = default;
    };

    std::variant<Nothing, OnDevice, LocalModel> target;

    static PrewarmTarget nothing() { return {Nothing{}}; }
    static PrewarmTarget onDevice() { return {OnDevice{}}; }
    static PrewarmTarget localModel(std::string modelID) { return {LocalModel{std::move(modelID)}}; }

    bool isNothing() const { return std::holds_alternative<Nothing>(target); }
    bool isOnDevice() const { return std::holds_alternative<OnDevice>(target); }
    // The local model's id, or nullptr when the target is not a local model.
    const std::string* localModelID() const
    {
        const auto* local = std::get_if<LocalModel>(&target);
        return local ? &local->modelID : nullptr;
    }

    friend bool operator==(const PrewarmTarget&, const PrewarmTarget&) = default;
};

// Which engine to warm for a take. The polish switches of the preferences are
// deliberately not consulted: warming is cheap and the take may still polish.
PrewarmTarget prewarmTarget(bool hasNoPromptProfile, bool transcriptOnly, const ResolvedPolishEngine& engine);

} // namespace parlane
