// The start-up reconciliation of the usage ledger over a history of 100,000 takes spread over a year, against the
// bare SQL that sums the same rows by day (the text each take counts, its duration) on a fresh connection.
#include <benchmark/benchmark.h>

#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UsageLedger.h"
#include "platform/store/ModelContainer.h"
#include "support/BenchReport.h"
#include "support/TempDir.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <vector>

using namespace parlane;
using platform::ModelContainer;

static void BM_UsageLedgerReconcile100kTakes(benchmark::State& state)
{
    parlane::testing::TempDir dir;
    const auto file = dir / "default.store";
    {
        // Scoped so that this container is destroyed before the timed loop, which opens the file
        // on its own each time.
        ModelContainer store(recordSchema(), file);
        auto& context = store.mainContext();
        // Takes are 313 seconds apart, so 100,000 of them span about 31.3 million seconds, roughly
        // 362 days.
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
        for (int i = 0; i < 100'000; ++i)
            context.insert(
                std::make_shared<DictationSession>(platform::Uuid::random(), start + std::chrono::seconds(i * 313), 9.5,
                                                   std::nullopt, "could you send me the report by friday", "",
                                                   "Could you send me the report by Friday?", "parakeet", std::nullopt,
                                                   "en-US", std::vector<std::string>{}, false));
        context.save();
        // An untimed first reconcile runs on the new history, and its result is kept as a counter.
        state.counters["daysRaisedFirstRun"] = static_cast<double>(UsageLedger::reconcile(context));
    }
    std::vector<double> seconds, sqlSeconds;
    for (auto _ : state) {
        // A fresh container, as at start-up: every take is read from the file.
        seconds.push_back(parlane::bench::secondsOf([&] {
            ModelContainer store(recordSchema(), file);
            benchmark::DoNotOptimize(UsageLedger::reconcile(store.mainContext()));
        }));
        // With manual time, only the reconcile run counts as the iteration's time. The SQL run
        // beside it stays out of that figure.
        state.SetIterationTime(seconds.back());
        sqlSeconds.push_back(parlane::bench::secondsOf([&] {
            SQLite::Database bare(file.string(), SQLite::OPEN_READONLY);
            // Divides createdAt by 86,400 × 10^9 to group rows by day, reading it as nanoseconds.
            // The length counted is editedText, else polishedText when editedText is empty or
            // null, else rawTranscript.
            SQLite::Statement sums(bare, "SELECT \"createdAt\" / 86400000000000 AS day, count(*), total(\"duration\"), "
                                         "total(length(coalesce(nullif(\"editedText\", ''), nullif(\"polishedText\", ''), "
                                         "\"rawTranscript\"))) FROM \"DictationSession\" GROUP BY day");
            double total = 0;
            // Reading column 2, the summed duration, of every row makes each group get stepped
            // through and used.
            while (sums.executeStep())
                total += sums.getColumn(2).getDouble();
            benchmark::DoNotOptimize(total);
        }));
    }
    // Medians over the five iterations keep one slow run from skewing the ratio.
    const double ours = parlane::bench::median(seconds), peer = parlane::bench::median(sqlSeconds);
    parlane::bench::printRatio("usage_reconcile_100k_takes_vs_sql_sum", ours / peer, "<=", 3,
                               fmt::format("{:.1f} ms vs {:.1f} ms, opening the store included", ours * 1e3,
                                           peer * 1e3));
}
BENCHMARK(BM_UsageLedgerReconcile100kTakes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
