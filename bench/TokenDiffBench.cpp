// Word diff of a transcript against its rewrite, at dictation lengths far beyond a usual take.
#include "polish/ProtectedTerms.h"
#include "polish/TokenDiff.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <malloc.h>

#include <fstream>
#include <random>
#include <string>

namespace {

using parlane::bench::peakResidentKiB;
using parlane::bench::resetPeakResident;

long residentKiB()
{
    return parlane::bench::statusKiB("VmRSS:");
}

// A transcript of `words` words and a rewrite that re-cases, punctuates and changes some of them.
std::pair<std::string, std::string> texts(int words)
{
    static const char* vocabulary[] = {"so",      "we",     "ship",   "the",    "build", "on",    "friday",
                                       "and",     "then",   "test",   "it",     "with",  "team",  "next",
                                       "week",    "budget", "design", "update", "about", "three", "weeks",
                                       "krellix", "notes",  "today",  "maybe",  "more"};
    std::mt19937 random(42);
    std::string transcript, polished;
    for (int i = 0; i < words; ++i) {
        std::string word = vocabulary[random() % std::size(vocabulary)];
        transcript += word + " ";
        int roll = int(random() % 20);
        if (roll == 0)
            continue; // dropped filler
        if (roll == 1)
            word = "really";
        if (word == "krellix")
            word = "crelix"; // the protected term, respelled by the rewrite
        if (roll == 2)
            word[0] = char(word[0] - 'a' + 'A');
        polished += word + (roll == 3 ? ", " : " ");
    }
    return {transcript, polished};
}

void BM_TokenDiff(benchmark::State& state)
{
    auto [transcript, polished] = texts(int(state.range(0)));
    auto oldTokens = parlane::TokenDiff::tokens(transcript);
    auto newTokens = parlane::TokenDiff::tokens(polished);
    long peakGrowth = 0;
    // Large blocks straight from mmap and back on free, so that each run's peak shows in the
    // resident size instead of hiding in memory the allocator kept from the run before.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    for (auto _ : state) {
        resetPeakResident();
        long before = residentKiB();
        auto ops = parlane::TokenDiff::diff(oldTokens, newTokens);
        benchmark::DoNotOptimize(ops.data());
        peakGrowth = std::max(peakGrowth, peakResidentKiB() - before);
    }
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    state.counters["tokens"] = double(oldTokens.size() + newTokens.size());
    state.counters["peak_KiB"] = double(peakGrowth);
}
BENCHMARK(BM_TokenDiff)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RestoreProtectedTerms(benchmark::State& state)
{
    auto [transcript, polished] = texts(int(state.range(0)));
    for (auto _ : state) {
        auto restored = parlane::restoreProtectedTerms(transcript, polished, {"Krellix"});
        benchmark::DoNotOptimize(restored.data());
    }
}
// About 10,000 characters: the longest transcript the local engine takes.
BENCHMARK(BM_RestoreProtectedTerms)->Arg(1700)->Unit(benchmark::kMillisecond);

} // namespace
