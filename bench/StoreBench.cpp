// The history store at 100,000 takes: one save of all of them, the newest 50 by time, and opening.
#include <benchmark/benchmark.h>

#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "platform/store/ModelContainer.h"
#include "support/TempDir.h"

#include <chrono>

using namespace parlane;
using platform::FetchDescriptor;
using platform::ModelContainer;

namespace {

constexpr int takeCount = 100'000;

void insertTakes(ModelContainer& store)
{
    auto& context = store.mainContext();
    // A fixed base time keeps every run's timestamps the same.
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    for (int i = 0; i < takeCount; ++i) {
        // Times out of order, so the sort has work to do.
        const auto at = start + std::chrono::seconds((i * 7919) % takeCount);
        context.insert(std::make_shared<DictationSession>(platform::Uuid::random(), at, 12.5, std::nullopt,
                                                          "so I was thinking we could meet on Thursday", "",
                                                          "So I was thinking we could meet on Thursday.",
                                                          "parakeet-tdt-0.6b-v3", std::nullopt, "en-US",
                                                          std::vector<std::string>{}, false));
    }
    // All 100,000 inserts are written by this single save.
    context.save();
}

// One store of 100,000 takes shared by the read benchmarks.
const std::filesystem::path& filledStore()
{
    // The directory is static so that it lives as long as the path handed out; the container made
    // in the lambda is a local, so it is gone before the benchmarks open the file themselves.
    static parlane::testing::TempDir dir;
    static const std::filesystem::path path = [] {
        auto file = dir / "default.store";
        ModelContainer store(recordSchema(), file);
        insertTakes(store);
        return file;
    }();
    return path;
}

} // namespace

static void BM_StoreInsert100kTakesOneSave(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh directory every iteration, so each of the three timed runs builds a new store
        // and writes all takes with one save.
        parlane::testing::TempDir dir;
        ModelContainer store(recordSchema(), dir / "default.store");
        insertTakes(store);
    }
}
BENCHMARK(BM_StoreInsert100kTakesOneSave)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_StoreFetchNewest50Of100k(benchmark::State& state)
{
    ModelContainer store(recordSchema(), filledStore());
    for (auto _ : state) {
        // Reverse order on createdAt with a limit of 50 returns the newest 50 takes.
        auto newest = store.mainContext().fetch(
            FetchDescriptor<DictationSession>().sortBy("createdAt", platform::SortOrder::reverse).limit(50));
        benchmark::DoNotOptimize(newest.data());
    }
}
BENCHMARK(BM_StoreFetchNewest50Of100k)->Unit(benchmark::kMicrosecond);

static void BM_StoreOpen100k(benchmark::State& state)
{
    const auto& path = filledStore();
    for (auto _ : state) {
        // Each iteration opens the store anew; the count makes the open do work that the optimiser
        // cannot drop.
        ModelContainer store(recordSchema(), path);
        benchmark::DoNotOptimize(store.mainContext().fetchCount<DictationSession>());
    }
}
BENCHMARK(BM_StoreOpen100k)->Unit(benchmark::kMicrosecond);
