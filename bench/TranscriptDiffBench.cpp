// The History screen's transcript diff at its word limit (1,500 × 1,500), against a plain LCS over integer keys
// of the same size: a full (n + 1) × (m + 1) table of 32-bit counts and the same walk. Each run times both on
// the same texts and prints the ratio of our time (key building included) to the plain table's, and our peak
// memory against the table's size.
#include "dictation/TranscriptDiff.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using parlane::TranscriptDiff;

using parlane::bench::resetPeakResident;
using parlane::bench::statusKiB;

std::string words(const char* stem, int count, int modulo)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(stem) + std::to_string(i % modulo) + (i % 7 == 6 ? ", " : " ");
    return out;
}

// The plain algorithm over keys already made: table, walk, and the count of steps (no text merging).
std::size_t plainLcs(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::int32_t> table((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::int32_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    std::size_t i = 0, j = 0, steps = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++j;
        } else {
            ++i;
        }
        ++steps;
    }
    return steps + (n - i) + (m - j);
}

std::vector<std::uint32_t> keys(const std::string& text, std::unordered_map<std::string, std::uint32_t>& ids)
{
    std::vector<std::uint32_t> out;
    for (auto word : TranscriptDiff::words(text))
        out.push_back(ids.try_emplace(TranscriptDiff::key(word), std::uint32_t(ids.size())).first->second);
    return out;
}

void run(benchmark::State& state, const std::string& spoken, const std::string& final, const char* name)
{
    std::unordered_map<std::string, std::uint32_t> ids;
    const auto a = keys(spoken, ids);
    const auto b = keys(final, ids);
    const double tableKiB = double((a.size() + 1) * (b.size() + 1) * sizeof(std::int32_t)) / 1024.0;

    double oursSeconds = 0, plainSeconds = 0;
    long peakGrowth = 0;
    // Large blocks straight from mmap and back on free, so that each run's peak shows in the resident size.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    for (auto _ : state) {
        resetPeakResident();
        const long before = statusKiB("VmRSS:");
        auto started = std::chrono::steady_clock::now();
        auto segments = TranscriptDiff::segments(spoken, final);
        benchmark::DoNotOptimize(segments.data());
        oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        peakGrowth = std::max(peakGrowth, statusKiB("VmHWM:") - before);

        started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainLcs(a, b));
        plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const double ratio = oursSeconds / plainSeconds;
    state.counters["ours_ms"] = oursSeconds * 1000 / double(state.iterations());
    state.counters["plain_lcs_ms"] = plainSeconds * 1000 / double(state.iterations());
    state.counters["peak_KiB"] = double(peakGrowth);
    state.counters["table_KiB"] = tableKiB;
    parlane::bench::printRatio(std::string(name) + "_peak_memory", double(peakGrowth) / tableKiB, "<=", 1.0,
                               "against a full table of " + std::to_string(long(tableKiB)) + " KiB");
    parlane::bench::printRatio(name, ratio, "<=", 1.5, "plain LCS over integer keys");
}

void BM_TranscriptDiffNoCommonWords(benchmark::State& state)
{
    run(state, words("spoken", 1500, 1500), words("final", 1500, 1500), "transcript_diff_no_common_words");
}
BENCHMARK(BM_TranscriptDiffNoCommonWords)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TranscriptDiffAllWordsCommon(benchmark::State& state)
{
    const std::string text = words("word", 1500, 1500);
    run(state, text, text, "transcript_diff_all_words_common");
}
BENCHMARK(BM_TranscriptDiffAllWordsCommon)->Unit(benchmark::kMillisecond)->Iterations(20);

// A dictation-like pair: a small vocabulary, so that many words match in many places.
void BM_TranscriptDiffSmallVocabulary(benchmark::State& state)
{
    run(state, words("w", 1500, 40), words("w", 1500, 37), "transcript_diff_small_vocabulary");
}
BENCHMARK(BM_TranscriptDiffSmallVocabulary)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
