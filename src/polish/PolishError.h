#pragma once

#include <exception>
#include <string>

namespace parlane {

// Why the local polish service could not load a model. A run reports it as PolishEngineError::modelMissing.
class PolishError : public std::exception {
public:
    enum class Kind { modelNotInstalled };

    static PolishError modelNotInstalled(std::string modelID) { return {Kind::modelNotInstalled, std::move(modelID)}; }

    Kind kind() const { return kind_; }
    const std::string& modelID() const { return modelID_; }
    const char* what() const noexcept override { return "the polish model is not installed"; }

private:
    PolishError(Kind kind, std::string modelID) : kind_(kind), modelID_(std::move(modelID)) {}

    Kind kind_;
    std::string modelID_;
};

} // namespace parlane
