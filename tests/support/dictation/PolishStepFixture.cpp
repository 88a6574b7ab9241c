/*
 * Builds the polish step's shared test world: a store in a temporary folder, an on-device model
 * that starts unavailable, a registry over folders in the same place, and two polish services
 * sharing one clock, router, switch set and task scope. Test helpers can script the on-device
 * model or swap the local service onto a llama loader with the tiny model. Teardown resets both
 * services and then drains the main queue.
 */
#include "support/dictation/PolishStepFixture.h"

#include "model/RecordSchema.h"
#include "platform/async/MainThread.h"
#include "platform/base/Uuid.h"
#include "support/polish/FixedThreadsLlamaLoader.h"
#include "support/polish/TinyQwen3Model.h"

#include <fstream>

namespace parlane::testing {

namespace {

// The model starts out unavailable, with reason deviceNotEligible, until a script is given.
std::shared_ptr<platform::ScriptedLanguageModel> unavailableModel()
{
    auto model = std::make_shared<platform::ScriptedLanguageModel>();
    model->reason = platform::SystemLanguageModel::UnavailableReason::deviceNotEligible;
    return model;
}

} // namespace

PolishStepFixture::PolishStepFixture()
    : store(std::make_unique<platform::ModelContainer>(recordSchema(), dir / "default.store")),
      onDeviceModel(unavailableModel()),
      registry({dir / "Library", dir / "Library/Application Support", dir / "resources"}, systemEngines)
{
    // One shared model object goes to both systemEngines and the on-device service, so scripting
    // it later changes what both see.
    systemEngines.languageModel = onDeviceModel;
    // Leaves a file named m.gguf in the registry's models directory before the local service is
    // built.
    std::ofstream(registry.modelsDirectory() / "m.gguf") << "weights";
    localService = std::make_unique<PolishService>(registry, clock, loader, router, polishSwitches.switches,
                                                   polishSwitches.timingLog, polishSwitches.languages, &tasks);
    onDeviceService = std::make_unique<ApplePolishService>(onDeviceModel, clock, router, polishSwitches.timingLog,
                                                           polishSwitches.languages, &tasks);
}

PolishStepFixture::~PolishStepFixture()
{
    stopPolishServices();
}

void PolishStepFixture::stopPolishServices()
{
    // Both services are destroyed before the main queue is drained, so work they left queued runs
    // while the rest of the fixture still exists.
    localService.reset();
    onDeviceService.reset();
    platform::drainMainQueue();
}

std::shared_ptr<DictationSession> PolishStepFixture::saveTake(const std::string& transcript)
{
    auto record = std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 4.0,
                                                     std::nullopt, transcript, "", transcript, "stt-model",
                                                     std::nullopt, "en", std::vector<std::string>{}, false);
    // Inserted and saved, so the take is persisted in the main context before any polishing.
    context().insert(record);
    context().save();
    return record;
}

ResolvedPolishEngine PolishStepFixture::local(std::optional<std::string> modelID)
{
    ResolvedPolishEngine engine;
    engine.provider = PolishProvider::local;
    engine.localModelID = std::move(modelID);
    return engine;
}

ResolvedPolishEngine PolishStepFixture::apple()
{
    ResolvedPolishEngine engine;
    engine.provider = PolishProvider::apple;
    return engine;
}

void PolishStepFixture::useScriptedOnDeviceModel(const std::vector<std::string>& snapshots)
{
    std::vector<platform::ScriptedLanguageModel::Step> steps;
    // Each snapshot becomes a plain step, with no second value and the flag false.
    for (const auto& snapshot : snapshots)
        steps.push_back({snapshot, std::nullopt, false});
    useScriptedOnDeviceSteps(std::move(steps));
}

void PolishStepFixture::useScriptedOnDeviceSteps(std::vector<platform::ScriptedLanguageModel::Step> steps)
{
    onDeviceModel->setScript(std::move(steps));
    // Clearing the reason after the script is set is what makes the model available.
    onDeviceModel->reason = std::nullopt;
}

void PolishStepFixture::useTinyModel()
{
    // copy_file without overwrite options throws if the file already exists, so this works once
    // per fixture.
    std::filesystem::copy_file(tinyQwen3Model(), registry.modelsDirectory() / tinyModelID);
    llamaLoader = std::make_unique<FixedThreadsLlamaLoader>();
    // The previous local service, on the scripted loader, is destroyed when this one replaces it.
    localService = std::make_unique<PolishService>(registry, clock, *llamaLoader, router, polishSwitches.switches,
                                                   polishSwitches.timingLog, polishSwitches.languages, &tasks);
}

void PolishStepFixture::expectFallback(const DictationSession& record, const std::string& transcript,
                                       PolishFallbackReason reason, const std::optional<std::string>& detail)
{
    // On a fallback, both the polished and the edited text equal the transcript.
    EXPECT_EQ(record.polishedText(), transcript);
    EXPECT_EQ(record.editedText(), transcript);
    EXPECT_EQ(record.polishDidFallBack(), true);
    EXPECT_EQ(record.polishFallbackReason(), std::string(toRaw(reason)));
    EXPECT_EQ(record.polishFallbackDetail(), detail);
}

void PolishStepFixture::expectAcceptedOrTranscript(const DictationSession& record, const std::string& transcript)
{
    // ASSERT ends the check here when no outcome exists, since the dereference below needs a
    // value.
    ASSERT_TRUE(record.polishDidFallBack().has_value()) << "an outcome was recorded";
    if (*record.polishDidFallBack()) {
        EXPECT_EQ(record.editedText(), transcript);
        EXPECT_TRUE(record.polishFallbackReason().has_value());
    } else {
        EXPECT_FALSE(record.editedText().empty());
        EXPECT_EQ(record.polishFallbackReason(), std::nullopt);
    }
    // Holds in both branches: the polished text is always the edited text.
    EXPECT_EQ(record.polishedText(), record.editedText());
}

} // namespace parlane::testing
