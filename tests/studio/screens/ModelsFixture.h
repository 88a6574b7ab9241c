#pragma once
// The Models screen's world for tests: a manifest in the test's resources, a model registry, download service
// and model store on the manual clock, a loopback server that serves one small model and refuses another
// (ServedModels), a models folder the file system can be made to refuse, and a record of what was revealed.

#include "catalog/Engine.h"
#include "catalog/ManifestFixture.h"
#include "catalog/ServedModels.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "catalog/SpeechModelService.h"
#include "model/UserPreferences.h"
#include "platform/async/MainThread.h"
#include "studio/screens/ModelsScreenModel.h"
#include "support/RefusingFolder.h"
#include "support/Started.h"
#include "support/TestMachine.h"
#include "support/WaitUntil.h"
#include "widgets/WidgetTest.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parlane::testing {

class ModelsFixture : public WidgetTest {
protected:
    // A polish model the server has, named `name`; `held`: its second half held at `models.gate`.
    nlohmann::json served(const std::string& id, const std::string& name, bool held = false)
    {
        return models.served(id, name, held);
    }
    // A polish model the server refuses.
    nlohmann::json refused(const std::string& id, const std::string& name) { return models.refused(id, name); }

    nlohmann::json speech(const std::string& id, const std::string& name)
    {
        auto model = manifestModel(id, "stt");
        model["displayName"] = name;
        return model;
    }

    // Writes the manifest and loads the catalogue from it.
    void catalogue(const std::vector<nlohmann::json>& models)
    {
        writeManifest(resources(), models);
        store.refresh();
    }

    // The catalogue again with the system engines' availability scripted.
    void scriptAvailability(bool appleSpeech, bool appleIntelligence)
    {
        store.setEngines(Engine::catalog(store.models(), store.hardwareInfo().physicalMemoryBytes, appleSpeech,
                                         appleIntelligence, systemEngines.coreML));
    }

    Engine engine(const std::string& id) const
    {
        auto found = store.engine(id);
        EXPECT_TRUE(found) << id;
        return found.value_or(Engine{});
    }

    // The speech package's model set (every speech model's here): present where a test says so; never fetched.
    struct SpeechModels final : SpeechModelService {
        QCoro::Task<bool> modelsExist(murmurik::AsrModelVersion) override { co_return present; }
        QCoro::Task<void> loadModels(murmurik::AsrModelVersion, std::stop_token) override
        {
            throw std::runtime_error("No speech model is fetched in these tests.");
            co_return;
        }
        std::int64_t bytesInFlight() const override { return 0; }
        bool present = false;
    };

    // Puts a model's file in the models folder and counts it installed.
    void install(const std::string& id)
    {
        std::ofstream(registry.modelsDirectory() / id) << "model";
        Started scanned(store.refreshInstalled());
        ASSERT_TRUE(waitUntil([&] { return scanned.ended(); }, "the installed models to be read"));
        scanned.get();
    }

    ModelsScreenServices services()
    {
        ModelsScreenServices out;
        out.settings = SettingsServices{};
        out.reveal = [this](const std::filesystem::path& file, std::function<void()> failed) {
            revealed.push_back(file);
            if (!fileManager)
                failed();
        };
        out.modelsFolder = [this] { return registry.modelsDirectory(); };
        return out;
    }

    ServedModels models;
    SystemEngines systemEngines;
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    ModelDownloadService service{registry, clock()};
    SpeechModels speechModels;
    ModelStoreViewModel store{service, &speechModels, parlane::testing::testMachine(), clock()};
    std::vector<std::filesystem::path> revealed;
    bool fileManager = true; // false: every reveal fails
};

} // namespace parlane::testing
