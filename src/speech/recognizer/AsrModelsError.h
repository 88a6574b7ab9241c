/*
 * A std::runtime_error whose what() is the finished user text and whose kind() lets callers branch
 * without parsing that text; it is built only through the four static factories, each of which
 * pairs a Kind with its message.
 */
#pragma once
// Failures of the Parakeet model set, each with its user text.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace murmurik {

class AsrModelsError : public std::runtime_error {
public:
    enum class Kind { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

    static AsrModelsError modelNotFound(const std::string& name, const std::filesystem::path& path);
    static AsrModelsError downloadFailed(const std::string& message);
    static AsrModelsError loadingFailed(const std::string& message);
    static AsrModelsError modelCompilationFailed(const std::string& message);

    Kind kind() const { return kind_; }

private:
    // Private, so the kind and the text always come from a single factory.
    AsrModelsError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

} // namespace murmurik
