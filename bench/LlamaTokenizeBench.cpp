// Tokenizing a typical transcript with the Qwen2 vocabulary: the floor under every polish prompt.
#include "polish/LlamaBackend.h"

#include <benchmark/benchmark.h>
#include <llama-cpp.h>

#include <string>
#include <vector>

static void BM_TokenizeTranscript(benchmark::State& state)
{
    parlane::ensureLlamaBackend();
    auto params = llama_model_default_params();
    // vocab_only loads the vocabulary without the weights, which is all tokenizing needs, so setup
    // stays quick.
    params.vocab_only = true;
    llama_model_ptr model(llama_model_load_from_file(PARLANE_LLAMA_VOCAB_QWEN2, params));
    if (!model) {
        state.SkipWithError("vocabulary file missing");
        return;
    }
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "so I was thinking we could meet on Thursday afternoon to go over the draft ";
    // llama_tokenize returns a negative count when the output buffer is too small; one slot per
    // byte of text plus 16 leaves room.
    std::vector<llama_token> tokens(text.size() + 16);
    for (auto _ : state) {
        // The first flag adds no BOS or other special tokens; the second lets special-token text
        // in the input be parsed as such.
        int n = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), false, true);
        benchmark::DoNotOptimize(n);
    }
    // Throughput is reported in text bytes: 200 copies of the sentence per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TokenizeTranscript);
