// The start-up reconciliation of the usage ledger over a history of 100,000 takes spread over a year.
#include <benchmark/benchmark.h>

#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UsageLedger.h"
#include "platform/store/ModelContainer.h"
#include "support/BenchReport.h"
#include "support/TempDir.h"

#include <vector>

using namespace parlane;
using platform::ModelContainer;

static void BM_UsageLedgerReconcile100kTakes(benchmark::State& state)
{
    testing::TempDir dir;
    const auto file = dir / "default.store";
    {
        ModelContainer store(recordSchema(), file);
        auto& context = store.mainContext();
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
        for (int i = 0; i < 100'000; ++i)
            context.insert(
                std::make_shared<DictationSession>(platform::Uuid::random(), start + std::chrono::seconds(i * 313), 9.5,
                                                   std::nullopt, "could you send me the report by friday", "",
                                                   "Could you send me the report by Friday?", "parakeet", std::nullopt,
                                                   "en-US", std::vector<std::string>{}, false));
        context.save();
        state.counters["daysRaisedFirstRun"] = static_cast<double>(UsageLedger::reconcile(context));
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        // A fresh container, as at start-up: every take is read from the file.
        seconds.push_back(parlane::bench::secondsOf([&] {
            ModelContainer store(recordSchema(), file);
            benchmark::DoNotOptimize(UsageLedger::reconcile(store.mainContext()));
        }));
        state.SetIterationTime(seconds.back());
    }
    parlane::bench::printRatio("usage_reconcile_100k_takes_ms", parlane::bench::median(seconds) * 1e3, "<=", 150,
                               "opening the store included");
}
BENCHMARK(BM_UsageLedgerReconcile100kTakes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
