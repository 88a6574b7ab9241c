// The local polish engine on the tiny random-weight model: its decode loop against a bare llama.h greedy loop,
// prefill with and without the reused prompt prefix, and speculative drafts on and off. One thread each: the
// tiny model gains nothing from more, and the figures stay comparable on a shared machine.
#include "polish/LlamaBackend.h"
#include "polish/LlamaSession.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/SpeculativeLlamaEngine.h"
#include "support/polish/TinyQwen3Model.h"

#include <benchmark/benchmark.h>
#include <llama-cpp.h>

#include <string>
#include <vector>

namespace {

using parlane::SpeculativeLlamaEngine;

constexpr int kOutputTokens = 64;

parlane::LocalModelParameters benchParameters()
{
    auto parameters = parlane::LocalModelParameters::polish();
    parameters.threadCount = 1;
    return parameters;
}

struct Prompt {
    std::string system;
    std::vector<parlane::PolishExample> examples;
    std::string transcript;
    std::string prefix;
    std::string full;
};

const Prompt& prompt()
{
    static const Prompt p = [] {
        using parlane::PolishPromptBuilder;
        Prompt made;
        made.system = PolishPromptBuilder::systemPrompt({}, parlane::ExampleLanguage::english);
        made.examples = PolishPromptBuilder::builtInExamples({}, parlane::ExampleLanguage::english);
        made.transcript = "so um I was thinking that we could maybe meet on Thursday afternoon to go over the "
                          "draft of the report and uh decide who takes which section before the deadline";
        made.prefix = PolishPromptBuilder::promptPrefix(made.system, made.examples);
        made.full = PolishPromptBuilder::fullPrompt(made.system, made.examples, made.transcript, false);
        return made;
    }();
    return p;
}

SpeculativeLlamaEngine& engine()
{
    static auto shared = SpeculativeLlamaEngine::create(parlane::testing::tinyQwen3Model(), benchParameters());
    return *shared;
}

parlane::PolishPrefixCache::Request prefixRequest()
{
    const auto& p = prompt();
    return {{"tiny", {p.system, p.examples}, parlane::ExampleLanguage::english}, p.prefix};
}

// The text the model writes for the prompt: as lookup source it stands for a polish that copies its
// transcript, which a random model never does by itself.
const std::string& ownOutput()
{
    static const std::string text = [] {
        auto run = engine().start(prompt().full, "", SpeculativeLlamaEngine::Decoding::greedy(), std::nullopt);
        std::string out;
        for (int i = 0; i < kOutputTokens; ++i)
            if (auto piece = run->next())
                out += *piece;
        return out;
    }();
    return text;
}

void BM_LlamaBareGreedyLoop(benchmark::State& state)
{
    parlane::ensureLlamaBackend();
    const auto parameters = benchParameters();
    auto modelParameters = llama_model_default_params();
    modelParameters.load_mode = LLAMA_LOAD_MODE_MMAP;
    llama_model_ptr modelOwner(llama_model_load_from_file(parlane::testing::tinyQwen3Model().c_str(), modelParameters));
    llama_model* model = modelOwner.get();
    auto contextParameters = llama_context_default_params();
    contextParameters.n_ctx = uint32_t(parameters.contextLength);
    contextParameters.n_threads = contextParameters.n_threads_batch = *parameters.threadCount;
    llama_context_ptr contextOwner(llama_init_from_model(model, contextParameters));
    llama_context* context = contextOwner.get();
    const llama_vocab* vocab = llama_model_get_vocab(model);
    llama_sampler_ptr samplerOwner =
        parlane::makeLocalSamplerChain(parameters, vocab, parlane::LlamaSession::FinalStage::greedy);
    llama_sampler* sampler = samplerOwner.get();

    const std::string& text = prompt().full;
    std::vector<llama_token> tokens(text.size() + 2);
    tokens.resize(size_t(
        llama_tokenize(vocab, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), false, true)));
    int64_t generated = 0;
    char piece[64];
    for (auto _ : state) {
        state.PauseTiming();
        llama_memory_clear(llama_get_memory(context), true);
        llama_sampler_reset(sampler);
        llama_decode(context, llama_batch_get_one(tokens.data(), int32_t(tokens.size())));
        state.ResumeTiming();
        llama_pos position = llama_pos(tokens.size());
        llama_token token = llama_sampler_sample(sampler, context, -1);
        for (int i = 0; i < kOutputTokens && !llama_vocab_is_eog(vocab, token); ++i) {
            benchmark::DoNotOptimize(llama_token_to_piece(vocab, token, piece, sizeof piece, 0, true));
            ++generated;
            llama_batch batch = llama_batch_get_one(&token, 1);
            llama_decode(context, batch);
            ++position;
            token = llama_sampler_sample(sampler, context, -1);
        }
    }
    state.counters["tok/s"] = benchmark::Counter(double(generated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LlamaBareGreedyLoop)->Unit(benchmark::kMillisecond);

// Argument 0: greedy; 1: drafts from the transcript (the random model rejects them); 2: drafts from the
// model's own output (a polish that copies its transcript).
void BM_EngineDecodeLoop(benchmark::State& state)
{
    const auto mode = state.range(0);
    const auto decoding = mode == 0 ? SpeculativeLlamaEngine::Decoding::greedy()
                                    : SpeculativeLlamaEngine::Decoding::speculative({4, 1, 24});
    const std::string source = mode == 2 ? ownOutput() : prompt().transcript;
    int64_t generated = 0, drafted = 0, accepted = 0, passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = engine().start(prompt().full, source, decoding, std::nullopt);
        state.ResumeTiming();
        for (int i = 0; i < kOutputTokens; ++i)
            if (!run->next())
                break;
        state.PauseTiming();
        generated += run->stats().generatedTokens;
        drafted += run->stats().draftedTokens;
        accepted += run->stats().acceptedTokens;
        passes += run->stats().passes;
        run.reset();
        state.ResumeTiming();
    }
    state.counters["tok/s"] = benchmark::Counter(double(generated), benchmark::Counter::kIsRate);
    state.counters["drafted"] = benchmark::Counter(double(drafted), benchmark::Counter::kAvgIterations);
    state.counters["accepted"] = benchmark::Counter(double(accepted), benchmark::Counter::kAvgIterations);
    state.counters["passes"] = benchmark::Counter(double(passes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EngineDecodeLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Argument 0: no prefix request, the whole prompt is decoded; 1: the prefix is reused (a hit each time).
void BM_EnginePrefill(benchmark::State& state)
{
    std::optional<parlane::PolishPrefixCache::Request> request;
    if (state.range(0) == 1) {
        request = prefixRequest();
        engine().start(prompt().full, "", SpeculativeLlamaEngine::Decoding::greedy(), request).reset();
    }
    int64_t decoded = 0;
    for (auto _ : state) {
        auto run = engine().start(prompt().full, "", SpeculativeLlamaEngine::Decoding::greedy(), request);
        state.PauseTiming();
        decoded += run->stats().promptTokens - run->stats().reusedPrefixTokens;
        run.reset();
        state.ResumeTiming();
    }
    state.counters["decodedTok"] = benchmark::Counter(double(decoded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EnginePrefill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
