// Tokens per second of a polish through the local service (worker hops, segmentation, filter, cap checks,
// events) against the speculative engine iterated directly on the same prompt, on the tiny model with one
// thread; goal: at least 0.95 of the direct rate.
#include "catalog/ModelRegistry.h"
#include "platform/async/MainThread.h"
#include "polish/PolishLimits.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/PolishService.h"
#include "polish/PolishSwitches.h"
#include "polish/PolishTimingLog.h"
#include "support/BenchReport.h"
#include "support/TempDir.h"
#include "support/polish/ScriptedPolishModel.h"
#include "support/polish/TinyQwen3Model.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace parlane;

const std::string kTranscript = "so um I was thinking that we could maybe meet on Thursday afternoon to go over the "
                                "draft of the report and uh decide who takes which section before the deadline";

LocalModelParameters oneThread(LocalModelParameters parameters)
{
    parameters.threadCount = 1;
    return parameters;
}

class OneThreadLoader final : public LocalPolishModelLoader {
public:
    std::shared_ptr<LocalPolishModel> load(const std::filesystem::path& file, LocalPolishModel::Road road,
                                           const LocalModelParameters& parameters) override
    {
        return LocalPolishModelLoader::llama().load(file, road, oneThread(parameters));
    }
};

void BM_PolishThroughTheServiceVsTheEngine(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::ScopedSwitchOverride speculative(speculativeDecodingSwitch(), true);
    platform::ScopedSwitchOverride prefixCache(prefixCacheSwitch(), true);
    platform::ScopedSwitchOverride timing(timingLogSwitch(), true);
    parlane::testing::TempDir dir;
    ModelRegistry registry{{dir / "Library", dir / "Library/Application Support", dir / "resources"}};
    std::filesystem::copy_file(parlane::testing::tinyQwen3Model(), registry.modelsDirectory() / "tiny.gguf");
    OneThreadLoader loader;
    PolishEngineRouter router;
    PolishService service(registry, platform::Clock::system(), loader, router);

    // The same prompt the service builds.
    const Style style = Style::magic();
    const auto language = PolishPromptBuilder::exampleLanguage(kTranscript);
    const auto surface = PolishPromptBuilder::surface(*style.promptProfile, language);
    const auto prompt = PolishPromptBuilder::fullPrompt(surface.systemText, surface.examples, kTranscript, false);
    const PolishPrefixCache::Request request{{"tiny.gguf", surface, language},
                                             PolishPromptBuilder::promptPrefix(surface.systemText, surface.examples)};
    const int cap = polishLimits(kTranscript).cap;
    auto engine = SpeculativeLlamaEngine::create(parlane::testing::tinyQwen3Model(), oneThread(LocalModelParameters::polish()));

    using Clock = std::chrono::steady_clock;
    const auto throughService = [&] {
        const auto start = Clock::now();
        parlane::testing::collectEvents(service.startPolish(kTranscript, style, "tiny.gguf"));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return PolishTimingLog::latest()->outputTokens / seconds;
    };
    const auto direct = [&] {
        const auto start = Clock::now();
        auto run =
            engine->start(prompt, kTranscript, SpeculativeLlamaEngine::Decoding::speculative({4, 1, 24}), request);
        int pieces = 0;
        while (pieces < cap && run->next())
            ++pieces;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return pieces / seconds;
    };
    throughService(); // loads, fills the prefix
    direct();

    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            ours.push_back(throughService());
            peer.push_back(direct());
        }
    }
    const double a = parlane::bench::median(ours), b = parlane::bench::median(peer);
    state.counters["service_tok_s"] = a;
    state.counters["engine_tok_s"] = b;
    parlane::bench::printRatio("polish_service_vs_engine", a / b, ">=", 0.95,
                               fmt::format("{:.0f} tok/s vs {:.0f} tok/s", a, b));
    PolishTimingLog::resetForTake();
}
BENCHMARK(BM_PolishThroughTheServiceVsTheEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
