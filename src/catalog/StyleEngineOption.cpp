#include "catalog/StyleEngineOption.h"

#include "catalog/Engine.h"

namespace parlane {
namespace {

constexpr const char* notDownloadedNote =
    "This model isn't downloaded. Until it is, this style is polished by the app's engine.";

} // namespace

std::string StyleEngineOption::id() const
{
    if (!engine) {
        return "app-default";
    }
    return engine->provider == PolishProvider::apple ? "apple" : "local:" + engine->localModelID.value_or("");
}

std::vector<StyleEngineOption> StyleEngineOption::options(const PolishEngineAvailability& availability,
                                                          ModelRegistry& registry)
{
    std::vector<StyleEngineOption> out;
    out.push_back({std::nullopt, "App default", std::nullopt});
    out.push_back({StyleEngine::apple, "Apple Intelligence",
                   availability.appleIntelligence
                       ? std::nullopt
                       : std::optional<std::string>("Apple Intelligence isn't available on this computer. Until it is, "
                                                    "this style is polished by the app's engine.")});
    for (const auto& model : registry.models()) {
        if (model.type != "polish") {
            continue;
        }
        std::optional<std::string> note;
        if (const auto reason = Engine::runtimeUnavailableReason(model))
            note = *reason + " This style is polished by the app's engine instead.";
        else if (!availability.installedLocalModelIDs.contains(model.id))
            note = notDownloadedNote;
        out.push_back({StyleEngine{PolishProvider::local, model.id}, model.displayName, std::move(note)});
    }
    return out;
}

StyleEngineOption StyleEngineOption::missing(const StyleEngine& engine)
{
    std::string label;
    if (engine.localModelID) {
        label = *engine.localModelID;
    } else {
        label = engine.provider == PolishProvider::apple ? "Apple Intelligence" : "Local Model (GGUF)";
    }
    return {engine, std::move(label), notDownloadedNote};
}

} // namespace parlane
