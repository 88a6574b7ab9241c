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

#include "support/BenchReport.h"
#include "support/Qwen3SizedModel.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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
            // The last token is put out, not decoded: as many passes as the engine makes.
            if (i + 1 == kOutputTokens)
                break;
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

// The bare llama.h greedy loop on its own context, for the goals below.
class BareLoop {
public:
    BareLoop(const std::filesystem::path& file, const parlane::LocalModelParameters& parameters)
    {
        parlane::ensureLlamaBackend();
        auto modelParameters = llama_model_default_params();
        modelParameters.load_mode = LLAMA_LOAD_MODE_MMAP;
        model_.reset(llama_model_load_from_file(file.c_str(), modelParameters));
        auto contextParameters = llama_context_default_params();
        contextParameters.n_ctx = uint32_t(parameters.contextLength);
        contextParameters.n_threads = contextParameters.n_threads_batch = *parameters.threadCount;
        context_.reset(llama_init_from_model(model_.get(), contextParameters));
        vocab_ = llama_model_get_vocab(model_.get());
        sampler_ = parlane::makeLocalSamplerChain(parameters, vocab_, parlane::LlamaSession::FinalStage::greedy);
        const std::string& text = prompt().full;
        tokens_.resize(text.size() + 2);
        tokens_.resize(size_t(llama_tokenize(vocab_, text.data(), int32_t(text.size()), tokens_.data(),
                                             int32_t(tokens_.size()), false, true)));
    }

    // Seconds of `passes` single-token decodes with their sampling, after an untimed prefill.
    double decodeSeconds(int passes)
    {
        llama_memory_clear(llama_get_memory(context_.get()), true);
        llama_sampler_reset(sampler_.get());
        for (size_t at = 0; at < tokens_.size(); at += 512)
            llama_decode(context_.get(),
                         llama_batch_get_one(tokens_.data() + at, int32_t(std::min<size_t>(512, tokens_.size() - at))));
        char piece[64];
        return parlane::bench::secondsOf([&] {
            llama_token token = llama_sampler_sample(sampler_.get(), context_.get(), -1);
            for (int i = 0; i < passes; ++i) {
                benchmark::DoNotOptimize(llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, true));
                llama_decode(context_.get(), llama_batch_get_one(&token, 1));
                token = llama_sampler_sample(sampler_.get(), context_.get(), -1);
            }
        });
    }

private:
    llama_model_ptr model_;
    llama_context_ptr context_;
    const llama_vocab* vocab_ = nullptr;
    llama_sampler_ptr sampler_;
    std::vector<llama_token> tokens_;
};

// Sustained read bandwidth of `threads` threads over a buffer far beyond the last-level cache, in bytes per
// second: the best of a few passes, each thread reading its own share.
double readBandwidth(int threads)
{
    std::vector<std::uint64_t> buffer((1024u << 20) / sizeof(std::uint64_t), 1);
    double best = 0;
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<std::uint64_t> sums(size_t(threads) * 8);
        const double seconds = parlane::bench::secondsOf([&] {
            std::vector<std::thread> readers;
            const size_t share = buffer.size() / size_t(threads) / 4 * 4;
            for (int t = 0; t < threads; ++t)
                readers.emplace_back([&, t] {
                    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                    const std::uint64_t* data = buffer.data() + size_t(t) * share;
                    for (size_t i = 0; i < share; i += 4) {
                        s0 += data[i];
                        s1 += data[i + 1];
                        s2 += data[i + 2];
                        s3 += data[i + 3];
                    }
                    sums[size_t(t) * 8] = s0 + s1 + s2 + s3;
                });
            for (auto& reader : readers)
                reader.join();
        });
        benchmark::DoNotOptimize(sums.data());
        best = std::max(best, double(buffer.size() / size_t(threads) / 4 * 4 * size_t(threads) * 8) / seconds);
    }
    return best;
}

const char* flashAttentionName(parlane::LocalModelParameters::FlashAttention setting)
{
    using FA = parlane::LocalModelParameters::FlashAttention;
    return setting == FA::on ? "on" : setting == FA::off ? "off" : "auto";
}

// The engine's goals on the Qwen3-0.6B-shaped model, each from figures of this one run: greedy decode against the
// bare loop with the same passes, a prefix hit against a full prefill (first measured under each flash-attention
// setting, the table printed), decode speed against the machine's read bandwidth, and prompt-lookup decoding
// against greedy on a rewrite that copies its source (the model's own greedy output).
void BM_EngineGoals(benchmark::State& state)
{
    const auto file = parlane::bench::qwen3SizedModel();
    if (!file) {
        state.SkipWithError("the Qwen3-sized model could not be made");
        for (const char* name : {"engine_greedy_overhead_vs_bare_loop", "prefix_hit_vs_full_prefill"})
            parlane::bench::printRatioUnmeasured(name, "<=", name[0] == 'e' ? 0.03 : 0.10, "no model");
        return;
    }
    using FA = parlane::LocalModelParameters::FlashAttention;
    auto parameters = parlane::LocalModelParameters::polish();
    parameters.threadCount = 4;
    const auto request = prefixRequest();
    const auto greedy = SpeculativeLlamaEngine::Decoding::greedy();

    struct Prefill {
        double full = 0, hit = 0;
        int fullTokens = 0, hitTokens = 0;
    };
    auto measurePrefill = [&](SpeculativeLlamaEngine& engine, int rounds) {
        std::vector<double> full, hit;
        Prefill result;
        for (int round = 0; round < rounds; ++round) {
            std::unique_ptr<SpeculativeLlamaEngine::Run> started;
            full.push_back(
                parlane::bench::secondsOf([&] { started = engine.start(prompt().full, "", greedy, std::nullopt); }));
            result.fullTokens = started->stats().promptTokens - started->stats().reusedPrefixTokens;
            started.reset();
            engine.start(prompt().full, "", greedy, request).reset(); // the prefix cached
            hit.push_back(
                parlane::bench::secondsOf([&] { started = engine.start(prompt().full, "", greedy, request); }));
            result.hitTokens = started->stats().promptTokens - started->stats().reusedPrefixTokens;
            started.reset();
        }
        result.full = parlane::bench::median(full);
        result.hit = parlane::bench::median(hit);
        return result;
    };

    for (auto _ : state) {
        // The settings table: flash attention auto, on and off, at the default batch sizes.
        for (FA setting : {FA::automatic, FA::on, FA::off}) {
            auto tried = parameters;
            tried.flashAttention = setting;
            auto engine = SpeculativeLlamaEngine::create(*file, tried);
            const Prefill p = measurePrefill(*engine, 2);
            std::printf("prefill with flash attention %-4s: full %.1f ms (%d tokens), hit %.1f ms (%d tokens), "
                        "hit/full %.3f\n",
                        flashAttentionName(setting), p.full * 1e3, p.fullTokens, p.hit * 1e3, p.hitTokens,
                        p.hit / p.full);
        }
        std::fflush(stdout);

        // The goals, at the settings every polish load uses.
        auto engine = SpeculativeLlamaEngine::create(*file, parameters);
        BareLoop bare(*file, parameters);
        std::vector<double> engineDecode, bareDecode, lookupDecode;
        int passes = 0, generated = 0, drafted = 0, accepted = 0;
        std::string own;
        {
            auto run = engine->start(prompt().full, "", greedy, std::nullopt);
            for (int i = 0; i < kOutputTokens; ++i)
                if (auto piece = run->next())
                    own += *piece;
        }
        const auto lookup = SpeculativeLlamaEngine::Decoding::speculative({4, 1, 24});
        for (int round = 0; round < 3; ++round) {
            auto run = engine->start(prompt().full, "", greedy, std::nullopt);
            engineDecode.push_back(parlane::bench::secondsOf([&] {
                for (int i = 0; i < kOutputTokens; ++i)
                    if (!run->next())
                        break;
            }));
            passes = run->stats().passes;
            generated = run->stats().generatedTokens;
            run.reset();
            bareDecode.push_back(bare.decodeSeconds(passes));

            auto speculative = engine->start(prompt().full, own, lookup, std::nullopt);
            lookupDecode.push_back(parlane::bench::secondsOf([&] {
                for (int i = 0; i < kOutputTokens; ++i)
                    if (!speculative->next())
                        break;
            }));
            drafted = speculative->stats().draftedTokens;
            accepted = speculative->stats().acceptedTokens;
        }
        const Prefill prefill = measurePrefill(*engine, 3);
        const double bandwidth = readBandwidth(*parameters.threadCount);

        using parlane::bench::median;
        const double ours = median(engineDecode), plain = median(bareDecode);
        const double modelBytes = double(std::filesystem::file_size(*file));
        const double tokensPerSecond = double(generated) / ours;
        const double acceptance = drafted > 0 ? double(accepted) / double(drafted) : 0;
        char detail[256];
        std::snprintf(detail, sizeof detail,
                      "%.0f MB per token (the weights) x %.1f tokens/s / %.1f GB/s read by %d threads",
                      modelBytes / 1e6, tokensPerSecond, bandwidth / 1e9, *parameters.threadCount);
        parlane::bench::printRatio("decode_speed_vs_read_bandwidth", tokensPerSecond * modelBytes / bandwidth,
                                   ">=", 0.6, detail);
        std::snprintf(detail, sizeof detail, "acceptance %.0f%% (%d of %d drafted); %.1f ms vs %.1f ms greedy",
                      acceptance * 100, accepted, drafted, median(lookupDecode) * 1e3, ours * 1e3);
        parlane::bench::printRatio("prompt_lookup_speedup_over_greedy", ours / median(lookupDecode), ">=", 1.5, detail);
        std::snprintf(detail, sizeof detail, "flash attention %s; %.1f ms for %d new tokens vs %.1f ms for %d",
                      flashAttentionName(parameters.flashAttention), prefill.hit * 1e3, prefill.hitTokens,
                      prefill.full * 1e3, prefill.fullTokens);
        parlane::bench::printRatio("prefix_hit_vs_full_prefill", prefill.hit / prefill.full, "<=", 0.10, detail);
        std::snprintf(detail, sizeof detail, "%.1f ms vs %.1f ms for %d passes each, %d tokens", ours * 1e3,
                      plain * 1e3, passes, generated);
        parlane::bench::printRatio("engine_greedy_overhead_vs_bare_loop", ours / plain - 1, "<=", 0.03, detail);
    }
}
BENCHMARK(BM_EngineGoals)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
