// Tokens per second of a polish through the local service (worker hops, segmentation, filter, cap checks,
// events, the reader) against the speculative engine stepped directly on the same prompt on a worker,
// with one thread, on the tiny model and on its 4-bit copy (a faster engine); goal: the median of the rounds'
// ratios at least 0.95 on each. The decode alone (the pieces after the first) is printed beside the whole, to tell
// a cost per token from one per run, and so is the processor time per piece, to show work the service adds.
#include "catalog/ModelRegistry.h"
#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "polish/LlamaBackend.h"
#include "polish/PolishLimits.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/PolishService.h"
#include "polish/PolishStreamReading.h"
#include "support/BenchReport.h"
#include "support/RunUntilFinished.h"
#include "support/TempDir.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/polish/TinyQwen3Model.h"

#include <benchmark/benchmark.h>
#include <llama.h>
#include <fmt/format.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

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

// The fast model: the tiny model with its weights quantised to 4 bits, so that its output matrix (over the whole
// vocabulary, most of a token's work) reads a quarter of the bytes and any cost the service adds per token shows
// against a faster engine.
const std::filesystem::path& fastModel()
{
    static const std::filesystem::path path = [] {
        const auto made = parlane::testing::tinyQwen3Model().parent_path() / "fast-qwen3.gguf";
        ensureLlamaBackend();
        auto parameters = llama_model_quantize_default_params();
        parameters.ftype = LLAMA_FTYPE_MOSTLY_Q4_0;
        parameters.nthread = 1;
        if (llama_model_quantize(parlane::testing::tinyQwen3Model().c_str(), made.c_str(), &parameters) != 0)
            return std::filesystem::path();
        return made;
    }();
    return path;
}

// Argument 0: the tiny model; 1: the fast one.
void BM_PolishThroughTheServiceVsTheEngine(benchmark::State& state)
{
    const bool fast = state.range(0) == 1;
    const char* goal = fast ? "polish_service_vs_engine_fast_model" : "polish_service_vs_engine";
    const std::filesystem::path model = fast ? fastModel() : parlane::testing::tinyQwen3Model();
    if (model.empty()) {
        state.SkipWithError("the fast model could not be made");
        parlane::bench::printRatioUnmeasured(goal, ">=", 0.95, "no model");
        return;
    }
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    parlane::testing::OwnPolishSwitches polishSwitches{true};
    parlane::testing::TempDir dir;
    SystemEngines systemEngines;
    ModelRegistry registry{{dir / "Library", dir / "Library/Application Support", dir / "resources"}, systemEngines};
    std::filesystem::copy_file(model, registry.modelsDirectory() / "tiny.gguf");
    OneThreadLoader loader;
    PolishEngineRouter router;
    platform::SystemClock clock;
    PolishService service(registry, clock, loader, router, polishSwitches.switches, polishSwitches.timingLog,
                          polishSwitches.languages);

    // The same prompt the service builds.
    const Style style = Style::magic();
    const auto language = PolishPromptBuilder::exampleLanguage(kTranscript, polishSwitches.languages);
    const auto surface = PolishPromptBuilder::surface(*style.promptProfile, language);
    const auto prompt = PolishPromptBuilder::fullPrompt(surface.systemText, surface.examples, kTranscript, false);
    const PolishPrefixCache::Request request{{"tiny.gguf", surface, language},
                                             PolishPromptBuilder::promptPrefix(surface.systemText, surface.examples)};
    const int cap = polishLimits(kTranscript).cap;
    auto engine = SpeculativeLlamaEngine::create(model, oneThread(LocalModelParameters::polish()));

    // Tokens per second of the whole polish and of its pieces after the first (the decode alone), and the
    // processor time of the whole process per piece.
    struct Rates {
        double whole = 0, decode = 0, cpuPerPiece = 0, mainPerPiece = 0;
        int pieces = 0;
    };
    using Clock = std::chrono::steady_clock;
    const auto cpuSeconds = [](clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
        timespec now{};
        clock_gettime(clock, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    // Read as the application reads a polish: on the main loop, event by event, to the end of the stream.
    const auto throughService = [&] {
        const double cpuStart = cpuSeconds();
        const double mainStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = Clock::now();
        auto read = readPolishEvents(service.startPolish(kTranscript, style, "tiny.gguf"), {});
        parlane::bench::runUntilFinished(std::move(read));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpuSeconds() - cpuStart;
        const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
        const auto timing = *polishSwitches.timingLog.latest();
        return Rates{timing.outputTokens / seconds, (timing.outputTokens - 1) / timing.decodeSeconds,
                     cpu / timing.outputTokens, mainCpu / timing.outputTokens, timing.outputTokens};
    };
    // The engine stepped back to back on a worker of the same pool the service's worker comes from (its threads
    // live on between runs, so both sides run on threads the scheduler has placed alike), awaited from the main loop.
    const auto direct = [&] {
        const double cpuStart = cpuSeconds();
        auto stepAll = [&] {
            const auto start = Clock::now();
            auto run =
                engine->start(prompt, kTranscript, SpeculativeLlamaEngine::Decoding::speculative({4, 1, 24}), request);
            int pieces = 0;
            Clock::time_point first;
            while (pieces < cap && run->next())
                if (++pieces == 1)
                    first = Clock::now();
            const auto end = Clock::now();
            return Rates{pieces / std::chrono::duration<double>(end - start).count(),
                         (pieces - 1) / std::chrono::duration<double>(end - first).count(), 0, 0, pieces};
        };
        Rates rates = parlane::bench::runUntilFinished(platform::onWorker(stepAll));
        rates.cpuPerPiece = (cpuSeconds() - cpuStart) / std::max(rates.pieces, 1);
        return rates;
    };
    throughService(); // loads, fills the prefix
    direct();

    // Each round runs both, in alternating order so that neither always runs warm after the other; the goal is
    // the median of the rounds' ratios, over enough rounds that a loaded machine's swings between runs even out.
    std::vector<double> ratios, ours, peer, oursDecode, peerDecode, oursCpu, peerCpu, oursMain;
    int servicePieces = 0, enginePieces = 0;
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            Rates viaService, alone;
            if (round % 2 == 0) {
                viaService = throughService();
                alone = direct();
            } else {
                alone = direct();
                viaService = throughService();
            }
            ratios.push_back(viaService.whole / alone.whole);
            ours.push_back(viaService.whole);
            oursDecode.push_back(viaService.decode);
            oursCpu.push_back(viaService.cpuPerPiece);
            oursMain.push_back(viaService.mainPerPiece);
            peer.push_back(alone.whole);
            peerDecode.push_back(alone.decode);
            peerCpu.push_back(alone.cpuPerPiece);
            servicePieces = viaService.pieces;
            enginePieces = alone.pieces;
        }
    }
    using parlane::bench::median;
    const double a = median(ours), b = median(peer);
    state.counters["service_tok_s"] = a;
    state.counters["engine_tok_s"] = b;
    parlane::bench::printRatio(goal, median(ratios), ">=", 0.95,
                               fmt::format("{:.0f} tok/s vs {:.0f} tok/s; decode alone {:.0f} vs {:.0f}; processor "
                                           "{:.0f} us vs {:.0f} us a piece, {:.0f} us of it on the main thread; "
                                           "{} vs {} pieces; load {}",
                                           a, b, median(oursDecode), median(peerDecode), median(oursCpu) * 1e6,
                                           median(peerCpu) * 1e6, median(oursMain) * 1e6, servicePieces, enginePieces,
                                           parlane::bench::machineLoad()));
}
BENCHMARK(BM_PolishThroughTheServiceVsTheEngine)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
