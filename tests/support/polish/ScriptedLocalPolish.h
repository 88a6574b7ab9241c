#pragma once
// A local polish service on scripted models in a temporary library, with one installed model file "m.gguf", the
// Style preview's sample and a take's transcript with their accepted rewrites, and a Style to polish with.

#include "catalog/ModelRegistry.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "polish/PolishService.h"
#include "catalog/ManifestFixture.h"
#include "support/TempDir.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/polish/ScriptedPolishModel.h"

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane::testing {

inline const std::string previewSample =
    "we could meet on thursday at noon and then walk over to the office together";
inline const std::string previewRewrite =
    "We could meet on Thursday at noon and then walk over to the office together.";
inline const std::string takeTranscript = "so we could meet on thursday afternoon at the office";
inline const std::string takeRewrite = "We could meet on Thursday afternoon, at the office.";

// A Style with the overlay "Be brief", these allowances and this engine.
inline Style polishingStyle(std::vector<StyleAllowance> allowances = {},
                            std::optional<StyleEngine> engine = std::nullopt)
{
    Style style;
    style.id = StyleID("custom");
    style.displayName = "Custom";
    style.promptProfile = PromptProfile{style.id, "Be brief", {}, std::move(allowances)};
    style.engine = std::move(engine);
    return style;
}

// One piece, then a wait at `gate`, then the last piece if any.
inline ModelScript stallingScript(std::string first, std::shared_ptr<ScriptGate> gate,
                                  std::optional<std::string> last = std::nullopt)
{
    ModelScript script = ModelScript::pieces({std::move(first)});
    script.steps.push_back(ScriptedStep::stall(std::move(gate)));
    if (last)
        script.steps.push_back(ScriptedStep::piece(std::move(*last)));
    return script;
}

// A model registry on a fresh library whose manifest lists these polish models, each of them installed, so that what
// reads the current availability reads no user's files; the system engines it was given are this platform's until
// a test changes them.
class InstalledModelsRegistry {
public:
    explicit InstalledModelsRegistry(const std::vector<std::string>& installed)
    {
        std::vector<nlohmann::json> models;
        for (const auto& id : installed)
            models.push_back(manifestModel(id));
        writeManifest(resources_.path(), models);
        for (const auto& id : installed)
            std::ofstream(registry_.modelsDirectory() / id) << "weights";
    }
    InstalledModelsRegistry(const InstalledModelsRegistry&) = delete;
    InstalledModelsRegistry& operator=(const InstalledModelsRegistry&) = delete;

    ModelRegistry& registry() { return registry_; }
    SystemEngines& systemEngines() { return systemEngines_; }

private:
    TempDir resources_;
    TempDir library_;
    SystemEngines systemEngines_;
    ModelRegistry registry_{{library_.path(), library_.path() / "Application Support", resources_.path()},
                            systemEngines_};
};

struct ScriptedLocalPolish {
    ScriptedLocalPolish() { std::ofstream(registry.modelsDirectory() / "m.gguf") << "weights"; }
    ~ScriptedLocalPolish()
    {
        service.reset();
        platform::drainMainQueue();
    }

    TempDir dir;
    SystemEngines systemEngines;
    ModelRegistry registry{{dir / "Library", dir / "Library/Application Support", dir / "resources"}, systemEngines};
    platform::ManualClock clock;
    ScriptedPolishLoader loader;
    PolishEngineRouter router;
    OwnPolishSwitches polishSwitches;
    std::unique_ptr<PolishService> service =
        std::make_unique<PolishService>(registry, clock, loader, router, polishSwitches.switches,
                                        polishSwitches.timingLog, polishSwitches.languages);
};

} // namespace parlane::testing
