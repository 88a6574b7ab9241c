#pragma once
// What the polish step's tests share: a real store, both polish services (the local one on scripted models, the
// on-device one on a scripted model that, like Linux's own, is unavailable until a script is given), and the
// checks of a recorded outcome.

#include "dictation/RecordingsInUse.h"
#include "catalog/ModelRegistry.h"
#include "dictation/PolishEngines.h"
#include "model/DictationSession.h"
#include "model/ResolvedPolishEngine.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskScope.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "platform/store/ModelContainer.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishEngineRouter.h"
#include "polish/PolishService.h"
#include "support/TempDir.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/polish/ScriptedPolishModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane::testing {

class PolishStepFixture : public ::testing::Test {
protected:
    static constexpr const char* tinyModelID = "tiny-qwen3.gguf";

    PolishStepFixture();
    ~PolishStepFixture() override;

    platform::ModelContext& context() { return store->mainContext(); }
    // Both polish services, as the application gives them to a take.
    PolishEngines engines() { return {localService.get(), onDeviceService.get(), &polishSwitches.timingLog}; }
    // A take as the pipeline leaves it before polishing: inserted and saved, its text the transcript.
    std::shared_ptr<DictationSession> saveTake(const std::string& transcript);

    // Ends both services and any run still in flight, finishing what awaits it. The destructor does it too; a
    // subclass whose members such a run finishes into does it first.
    void stopPolishServices();

    static ResolvedPolishEngine local(std::optional<std::string> modelID);
    static ResolvedPolishEngine apple();

    // The on-device model becomes available and answers with these snapshots, or follows these steps.
    void useScriptedOnDeviceModel(const std::vector<std::string>& snapshots);
    void useScriptedOnDeviceSteps(std::vector<platform::ScriptedLanguageModel::Step> steps);
    // The local service runs llama.cpp, with the tiny model installed as tinyModelID.
    void useTinyModel();

    static void expectFallback(const DictationSession& record, const std::string& transcript,
                               PolishFallbackReason reason, const std::optional<std::string>& detail);
    // The nonsense of the tiny model is either accepted or refused with a reason; either way one outcome.
    static void expectAcceptedOrTranscript(const DictationSession& record, const std::string& transcript);

    TempDir dir;
    // The recordings the fixture's recorders use; made before the task scope, it outlives any recorder a task holds.
    std::shared_ptr<RecordingsInUse> recordingsInUse = std::make_shared<RecordingsInUse>();
    // The application's task scope, as main hands it to the services: the work they start of their own joins it.
    platform::TaskScope tasks;
    std::unique_ptr<platform::ModelContainer> store;
    // The system's on-device model, which both the registry's availability and the on-device service read.
    std::shared_ptr<platform::ScriptedLanguageModel> onDeviceModel;
    SystemEngines systemEngines;
    ModelRegistry registry;
    platform::ManualClock clock;
    ScriptedPolishLoader loader;
    PolishEngineRouter router;
    OwnPolishSwitches polishSwitches;
    std::unique_ptr<LocalPolishModelLoader> llamaLoader;
    std::unique_ptr<PolishService> localService;
    std::unique_ptr<ApplePolishService> onDeviceService;
};

} // namespace parlane::testing
