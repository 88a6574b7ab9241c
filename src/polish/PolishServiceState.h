#pragma once
// The local polish service's state, shared by the service and its tasks (the run, the watchdog, the after-run
// task, the idle unload). Main thread only.

#include "platform/async/SingleFlightLoad.h"
#include "platform/async/TaskScope.h"
#include "polish/PolishRunSlot.h"
#include "polish/PolishService.h"
#include "polish/PolishSwitches.h"
#include "polish/PolishTimingLog.h"

namespace parlane {

struct PolishService::State {
    State(ModelRegistry& registry, platform::Clock& clock, LocalPolishModelLoader& loader, PolishEngineRouter& router,
          const PolishSwitches& switches, PolishTimingLog& timingLog, const platform::LanguageRecognizer& languages,
          platform::TaskScope* scope)
        : registry(registry), clock(clock), loader(loader), router(router), switches(switches), timingLog(timingLog),
          languages(languages), scope(scope), modelLoad(scope),
          runs(clock, router, PolishEngineRouter::Engine::local, scope)
    {
    }

    ModelRegistry& registry;
    platform::Clock& clock;
    LocalPolishModelLoader& loader;
    PolishEngineRouter& router;
    const PolishSwitches& switches;
    PolishTimingLog& timingLog;
    const platform::LanguageRecognizer& languages;
    platform::TaskScope* scope;

    std::optional<std::string> currentModelID;
    std::optional<std::filesystem::path> modelURL;
    // The client or the speculative engine, whichever road it was loaded on.
    std::shared_ptr<LocalPolishModel> model;
    platform::SingleFlightLoad modelLoad;
    std::optional<platform::TaskHandle<void>> idleUnloadTask;
    std::optional<PolishPrefixCache::Outcome> lastPrefixCache;

    // The run in progress with its stop signal, watchdog and after-run task.
    PolishRunSlot runs;
    // The service is gone: its tasks end without touching the router or arming timers.
    bool closed = false;
};

QCoro::Task<PolishTiming::LoadState> ensureLoadedIn(std::shared_ptr<PolishService::State> state, std::string modelID);

} // namespace parlane
