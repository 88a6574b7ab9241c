#pragma once
// Model implementations known to this process, by name. A compiled model folder
// names one of them in its descriptor; loading the folder builds that model.
#include "platform/coreml/MLModel.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace parlane::platform {

class MLModelRegistry {
public:
    // Builds a model from the descriptor's "parameters" and the load configuration.
    using Factory = std::function<MLModel(const nlohmann::json& parameters, const MLModelConfiguration&)>;

    // Replaces any implementation of the same name.
    static void add(const std::string& name, Factory factory);
    static void remove(const std::string& name);
    static std::optional<Factory> find(const std::string& name);

    // Registers for the life of the object (a test's scope, say).
    class Registration {
    public:
        Registration(std::string name, Factory factory);
        // Every load gets this same model (its configuration replaced by the load's).
        Registration(std::string name, MLModel model);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        const std::string& name() const { return name_; }

    private:
        std::string name_;
    };
};

} // namespace parlane::platform
