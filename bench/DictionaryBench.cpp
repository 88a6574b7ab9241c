// The dictionary over a 2,000-word transcript with 10, 100 and 1,000 entries: how the time grows.
#include <benchmark/benchmark.h>

#include "model/DictionaryReplacer.h"

using namespace parlane;

static void BM_DictionaryApply2000Words(benchmark::State& state)
{
    // Entry i turns termi into Term i; its two flags vary with i % 3 and i % 5.
    const int entryCount = static_cast<int>(state.range(0));
    std::vector<std::shared_ptr<WordReplacement>> entries;
    for (int i = 0; i < entryCount; ++i)
        entries.push_back(std::make_shared<WordReplacement>("term" + std::to_string(i), "Term " + std::to_string(i),
                                                            i % 3 != 0, i % 5 == 0, true));
    const char* words[] = {"so", "we", "met", "on", "thursday", "about", "the", "draft", "and", "its", "budget"};
    std::string transcript;
    // Every 40th word is term followed by (i × 13) % 1000, which is always a multiple of 40, and
    // each such term appears twice. With 10 entries only term0 matches (2 words); with 100 entries
    // term0, term40 and term80 match (6 words); with 1,000 entries all 50 match.
    for (int i = 0; i < 2000; ++i) {
        if (i % 40 == 0)
            transcript += "term" + std::to_string((i * 13) % 1000) + " ";
        else
            transcript += std::string(words[i % 11]) + " ";
    }
    for (auto _ : state) {
        auto result = DictionaryReplacer::apply(entries, transcript, false);
        benchmark::DoNotOptimize(result.text.data());
    }
}
BENCHMARK(BM_DictionaryApply2000Words)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
