/*
 * Loads a compiled model folder by checking its layout step by step, reading a JSON descriptor
 * from it, and building the model through the factory registered under the descriptor's
 * implementation name. Two kinds of failure are kept apart: a broken or unreadable folder raises
 * DomainError in the Core ML I/O domain, while a folder this process cannot run raises
 * UnsupportedModelError. Every error text names the folder or the descriptor.
 */
#include "platform/coreml/MLModelLoader.h"

#include "platform/coreml/DomainError.h"
#include "platform/coreml/MLModelRegistry.h"
#include "platform/base/ShownText.h"
#include "platform/files/FileOps.h"

#include <fmt/format.h>

namespace parlane::platform {
namespace {

// Error for a folder that is damaged or unreadable, as opposed to one that is well formed but
// cannot run here.
[[noreturn]] void failToLoad(const std::string& message)
{
    throw DomainError(coreMLErrorDomain, coreMLIO, message);
}
[[noreturn]] void unsupported(const std::string& message)
{
    throw UnsupportedModelError(message);
}

} // namespace

MLModel MLModelLoader::load(const std::filesystem::path& folder, const MLModelConfiguration& configuration)
{
    // With the error_code overloads, a filesystem error makes a check come out false instead of
    // throwing. It then lands in the same failure branch as a missing file.
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        failToLoad(fmt::format("Model not found at {}", folder.string()));
    if (!std::filesystem::is_directory(folder, error))
        failToLoad(fmt::format("Model path is not a compiled model folder: {}", folder.string()));
    // The checks run from the most general to the most specific. A plain file therefore reports
    // "not a compiled model folder" and never "missing coremldata.bin".
    if (!std::filesystem::exists(folder / compiledDataFileName, error))
        failToLoad(fmt::format("Missing coremldata.bin in model: {}", folder.filename().string()));
    const auto descriptorPath = folder / descriptorFileName;
    // A real compiled model that lacks this process's descriptor is reported as unsupported, not
    // as damaged.
    if (!std::filesystem::is_regular_file(descriptorPath, error))
        unsupported(fmt::format("Compiled Core ML models cannot run on this platform: {} holds no model implementation "
                                "of this program",
                                folder.string()));
    std::error_code readError;
    const auto text = readFile(descriptorPath, readError);
    if (!text)
        failToLoad(fmt::format("Unreadable model descriptor {}: {}", descriptorPath.string(), readError.message()));
    nlohmann::json descriptor;
    // The parse is the only step that can throw a foreign exception. Catching it here turns it
    // into a DomainError like the other load failures.
    try {
        descriptor = nlohmann::json::parse(*text);
    } catch (const std::exception& e) {
        // The parser quotes what it last read, which may be the whole file.
        failToLoad(fmt::format("Unreadable model descriptor {}: {}", descriptorPath.string(), boundedText(e.what())));
    }
    // Checking is_object first matters: on a JSON array or number, contains would be false anyway,
    // but operator[] would throw.
    if (!descriptor.is_object() || !descriptor.contains("implementation") || !descriptor["implementation"].is_string())
        failToLoad(fmt::format("Model descriptor {} names no implementation", descriptorPath.string()));
    const auto name = descriptor["implementation"].get<std::string>();
    // find returns a copy of the factory. The factory runs outside the registry lock and still
    // works if the name is removed in the meantime.
    const auto factory = MLModelRegistry::find(name);
    if (!factory)
        unsupported(fmt::format("Compiled Core ML models cannot run on this platform, and no model implementation "
                                "\"{}\" is registered in this process ({})",
                                boundedText(name), folder.string()));
    // A descriptor without "parameters" passes an empty object, so factories never see a missing
    // key.
    const auto parameters = descriptor.value("parameters", nlohmann::json::object());
    auto model = (*factory)(parameters, configuration);
    // A factory that returns an empty model counts as a load failure, not as unsupported.
    if (!model)
        failToLoad(fmt::format("Model implementation \"{}\" made no model ({})", name, folder.string()));
    return model;
}

} // namespace parlane::platform
