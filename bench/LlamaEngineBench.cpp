// The local polish engine on the tiny random-weight model: its decode loop against a bare llama.h greedy loop,
// prefill with and without the reused prompt prefix, and speculative drafts on and off. One thread each: the
// tiny model gains nothing from more, and the figures stay comparable on a shared machine. Timed and counted by the
// clock on the wall: the engine decodes on a thread of its own, whose time the caller's processor time leaves out.
#include "polish/LlamaBackend.h"
#include "polish/LlamaSession.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/SpeculativeLlamaEngine.h"
#include "model/Style.h"
#include "support/polish/TinyQwen3Model.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sched.h>
#include <gguf.h>
#include <llama-cpp.h>

#include "support/BenchReport.h"
#include "support/CpuQuotaCgroup.h"
#include "support/Qwen3SizedModel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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

// An engine of the benchmark's own, with the decode thread it owns: none is kept past main.
std::shared_ptr<SpeculativeLlamaEngine> tinyEngine(const parlane::LocalModelParameters& parameters = benchParameters())
{
    return SpeculativeLlamaEngine::create(parlane::testing::tinyQwen3Model(), parameters);
}

parlane::PolishPrefixCache::Request prefixRequest()
{
    const auto& p = prompt();
    return {{"tiny", {p.system, p.examples}, parlane::ExampleLanguage::english}, p.prefix};
}

// The text the model writes for the prompt: as lookup source it stands for a polish that copies its
// transcript, which a random model never does by itself.
const std::string& ownOutput(SpeculativeLlamaEngine& engine)
{
    static const std::string text = [&engine] {
        auto run = engine.start(prompt().full, "", SpeculativeLlamaEngine::Decoding::greedy(), std::nullopt);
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
BENCHMARK(BM_LlamaBareGreedyLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

// Argument 0: greedy; 1: drafts from the transcript (the random model rejects them); 2: drafts from the
// model's own output (a polish that copies its transcript).
void BM_EngineDecodeLoop(benchmark::State& state)
{
    const auto mode = state.range(0);
    const auto decoding = mode == 0 ? SpeculativeLlamaEngine::Decoding::greedy()
                                    : SpeculativeLlamaEngine::Decoding::speculative({4, 1, 24});
    const auto engine = tinyEngine();
    const std::string source = mode == 2 ? ownOutput(*engine) : prompt().transcript;
    int64_t generated = 0, drafted = 0, accepted = 0, passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = engine->start(prompt().full, source, decoding, std::nullopt);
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
BENCHMARK(BM_EngineDecodeLoop)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Argument 0: no prefix request, the whole prompt is decoded; 1: the prefix is reused (a hit each time).
void BM_EnginePrefill(benchmark::State& state)
{
    const auto engine = tinyEngine();
    std::optional<parlane::PolishPrefixCache::Request> request;
    if (state.range(0) == 1)
        request = prefixRequest();
    // Untimed: the decode thread started and, for argument 1, the prefix filled.
    engine->start(prompt().full, "", SpeculativeLlamaEngine::Decoding::greedy(), request).reset();
    int64_t decoded = 0;
    for (auto _ : state) {
        auto run = engine->start(prompt().full, "", SpeculativeLlamaEngine::Decoding::greedy(), request);
        state.PauseTiming();
        decoded += run->stats().promptTokens - run->stats().reusedPrefixTokens;
        run.reset();
        state.ResumeTiming();
    }
    state.counters["decodedTok"] = benchmark::Counter(double(decoded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EnginePrefill)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole prompt decoded on four threads, every run called from one thread (argument 0) or each from a thread of its
// own (1). Either way the engine's own thread decodes, on the team libgomp keeps for it: a caller new to decoding
// starts no thread, and the two take the same time.
void BM_EnginePrefillThreads(benchmark::State& state)
{
    auto parameters = benchParameters();
    parameters.threadCount = 4;
    const auto fourThreads = tinyEngine(parameters);
    const auto prefill = [&fourThreads] {
        fourThreads->start(prompt().full, "", SpeculativeLlamaEngine::Decoding::greedy(), std::nullopt).reset();
    };
    prefill(); // untimed: the decode thread and its team started
    for (auto _ : state) {
        if (state.range(0) == 1)
            std::jthread(prefill).join();
        else
            prefill();
    }
}
BENCHMARK(BM_EnginePrefillThreads)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The polish prompt the product builds for the Note Style on a Qwen3 model (with the empty reasoning block):
// about 1,150 tokens, of which the transcript turn, all that follows the cached prefix, is about 50.
struct GoalPrompt {
    std::string transcript;
    std::string full;
    parlane::PolishPrefixCache::Request request;
};

const GoalPrompt& goalPrompt()
{
    static const GoalPrompt p = [] {
        using parlane::PolishPromptBuilder;
        GoalPrompt made;
        // No token twice, so that the benchmark model can be given the transcript as a chain to copy.
        made.transcript = "so um I was thinking we could maybe meet on Thursday afternoon to go over the draft "
                          "report and uh decide who takes which section before Friday's deadline";
        const auto language = parlane::ExampleLanguage::english;
        const auto surface = PolishPromptBuilder::surface(*parlane::Style::plain().promptProfile, language);
        made.full = PolishPromptBuilder::fullPrompt(surface.systemText, surface.examples, made.transcript, true);
        made.request = {{"qwen3-0.6b-shaped", surface, language},
                        PolishPromptBuilder::promptPrefix(surface.systemText, surface.examples)};
        return made;
    }();
    return p;
}

// More than the transcript's tokens: a model that did not copy it would otherwise write until its context is full.
constexpr int kGoalOutputTokens = 64;

std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text)
{
    std::vector<llama_token> tokens(text.size() + 2);
    tokens.resize(size_t(
        llama_tokenize(vocab, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), false, true)));
    return tokens;
}

// The chain that makes the benchmark model answer the goal prompt with its transcript and stop, as a polish
// that repeats its transcript does: the prompt's last token, the transcript's tokens, the end of the turn.
std::vector<parlane::testing::TokenSuccessor> transcriptChain()
{
    auto parameters = llama_model_default_params();
    parameters.vocab_only = true;
    llama_model_ptr vocabulary(llama_model_load_from_file(PARLANE_LLAMA_VOCAB_QWEN2, parameters));
    if (!vocabulary)
        return {};
    const llama_vocab* vocab = llama_model_get_vocab(vocabulary.get());
    std::vector<llama_token> chain{tokenize(vocab, goalPrompt().full).back()};
    for (const llama_token token : tokenize(vocab, goalPrompt().transcript))
        chain.push_back(token);
    chain.push_back(tokenize(vocab, "<|im_end|>").front());
    std::vector<parlane::testing::TokenSuccessor> successors;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        successors.push_back({chain[i], chain[i + 1]});
    return successors;
}

// The bare llama.h greedy loop on a context of its own with the engine's settings, for the goals below.
class BareLoop {
public:
    BareLoop(const std::filesystem::path& file, const parlane::LocalModelParameters& parameters)
        : fitsThreads_(!parameters.threadCount)
    {
        parlane::ensureLlamaBackend();
        auto modelParameters = llama_model_default_params();
        modelParameters.load_mode = LLAMA_LOAD_MODE_MMAP;
        model_.reset(llama_model_load_from_file(file.c_str(), modelParameters));
        context_.reset(llama_init_from_model(model_.get(), parlane::makeLocalContextParameters(parameters)));
        vocab_ = llama_model_get_vocab(model_.get());
        sampler_ = parlane::makeLocalSamplerChain(parameters, vocab_, parlane::LlamaSession::FinalStage::greedy);
        tokens_ = tokenize(vocab_, goalPrompt().full);
    }

    void setThreads(int threads) { llama_set_n_threads(context_.get(), threads, threads); }

    // Seconds of `passes` single-token decodes with their sampling, after an untimed prefill (of the prompt's
    // last token only after the first time: the rest stays in the cache). Without a thread count in the
    // parameters, the threads are fitted first, as the engine does at a run's start.
    double decodeSeconds(int passes)
    {
        prefill();
        char piece[64];
        return parlane::bench::secondsOf([&] {
            llama_token token = llama_sampler_sample(sampler_.get(), context_.get(), -1);
            for (int i = 0; i < passes; ++i) {
                benchmark::DoNotOptimize(llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, true));
                llama_batch batch = llama_batch_get_one(&token, 1);
                llama_decode(context_.get(), batch);
                token = llama_sampler_sample(sampler_.get(), context_.get(), -1);
            }
        });
    }

    // Tokens per second of up to `passes` single-token decodes, stopping after the first pass that ends
    // `limitSeconds` in: a thread count that collapses is told by a pass or two.
    double tokensPerSecond(int passes, double limitSeconds)
    {
        prefill();
        int done = 0;
        const double seconds = parlane::bench::secondsOf([&] {
            const auto start = std::chrono::steady_clock::now();
            llama_token token = llama_sampler_sample(sampler_.get(), context_.get(), -1);
            while (done < passes &&
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limitSeconds) {
                llama_batch batch = llama_batch_get_one(&token, 1);
                llama_decode(context_.get(), batch);
                token = llama_sampler_sample(sampler_.get(), context_.get(), -1);
                ++done;
            }
        });
        return done / seconds;
    }

private:
    void prefill()
    {
        if (fitsThreads_)
            setThreads(parlane::idleRunThreadCount());
        llama_memory_t memory = llama_get_memory(context_.get());
        llama_sampler_reset(sampler_.get());
        size_t from = prefilled_ ? tokens_.size() - 1 : 0;
        llama_memory_seq_rm(memory, 0, llama_pos(from), -1);
        for (size_t at = from; at < tokens_.size(); at += 512) {
            const auto n = int32_t(std::min<size_t>(512, tokens_.size() - at));
            llama_batch batch = llama_batch_init(n, 0, 1);
            for (int32_t i = 0; i < n; ++i) {
                batch.token[i] = tokens_[at + size_t(i)];
                batch.pos[i] = llama_pos(at) + i;
                batch.n_seq_id[i] = 1;
                batch.seq_id[i][0] = 0;
                batch.logits[i] = at + size_t(i) + 1 == tokens_.size();
            }
            batch.n_tokens = n;
            llama_decode(context_.get(), batch);
            llama_batch_free(batch);
        }
        prefilled_ = true;
    }

    bool fitsThreads_;
    llama_model_ptr model_;
    llama_context_ptr context_;
    const llama_vocab* vocab_ = nullptr;
    llama_sampler_ptr sampler_;
    std::vector<llama_token> tokens_;
    bool prefilled_ = false;
};

// What one decoded token reads: every weight but the token embedding (of which one row), and the key-value
// cache of every position so far (16-bit keys and values in each layer).
struct TokenReads {
    double weightBytes = 0;
    double cacheBytesPerPosition = 0;
};

std::optional<TokenReads> tokenReads(const std::filesystem::path& file)
{
    ggml_context* shapes = nullptr;
    std::unique_ptr<gguf_context, decltype(&gguf_free)> gguf(gguf_init_from_file(file.c_str(),
                                                                                 gguf_init_params{true, &shapes}),
                                                             &gguf_free);
    if (!gguf)
        return std::nullopt;
    std::unique_ptr<ggml_context, decltype(&ggml_free)> owner(shapes, &ggml_free);
    TokenReads reads;
    for (int64_t i = 0; i < gguf_get_n_tensors(gguf.get()); ++i) {
        const std::string name = gguf_get_tensor_name(gguf.get(), i);
        const auto bytes = double(gguf_get_tensor_size(gguf.get(), i));
        if (name == "token_embd.weight")
            reads.weightBytes += bytes / double(ggml_get_tensor(shapes, name.c_str())->ne[1]);
        else
            reads.weightBytes += bytes;
    }
    auto number = [&](const char* key) {
        const int64_t at = gguf_find_key(gguf.get(), key);
        return at < 0 ? 0.0 : double(gguf_get_val_u32(gguf.get(), at));
    };
    reads.cacheBytesPerPosition = number("qwen3.block_count") * number("qwen3.attention.head_count_kv") *
        (number("qwen3.attention.key_length") + number("qwen3.attention.value_length")) * sizeof(ggml_fp16_t);
    return reads;
}

// Sustained read bandwidth of `threads` threads over a buffer far beyond the last-level cache, in bytes per
// second: the best of a few passes, each thread reading its own share.
double readBandwidth(int threads)
{
    std::vector<std::uint64_t> buffer((2048u << 20) / sizeof(std::uint64_t), 1);
    double best = 0;
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<std::uint64_t> sums(size_t(threads) * 8);
        const size_t share = buffer.size() / size_t(threads) / 4 * 4;
        const double seconds = parlane::bench::secondsOf([&] {
            std::vector<std::thread> readers;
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
        best = std::max(best, double(share * size_t(threads) * sizeof(std::uint64_t)) / seconds);
    }
    return best;
}

const char* flashAttentionName(parlane::LocalModelParameters::FlashAttention setting)
{
    using FA = parlane::LocalModelParameters::FlashAttention;
    return setting == FA::on ? "on" : setting == FA::off ? "off" : "auto";
}

struct Prefill {
    double full = 0, hit = 0, ratio = 0;
    int fullTokens = 0, hitTokens = 0;
};

// Medians of `rounds` full prefills, prefix hits and their ratio in each round (the machine's load changes
// slower than a round); each hit follows a run that cached the prefix.
Prefill measurePrefill(SpeculativeLlamaEngine& engine, int rounds)
{
    const auto greedy = SpeculativeLlamaEngine::Decoding::greedy();
    const auto& p = goalPrompt();
    std::vector<double> full, hit, ratio;
    Prefill result;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<SpeculativeLlamaEngine::Run> started;
        full.push_back(parlane::bench::secondsOf([&] { started = engine.start(p.full, "", greedy, std::nullopt); }));
        result.fullTokens = started->stats().promptTokens - started->stats().reusedPrefixTokens;
        started.reset();
        engine.start(p.full, "", greedy, p.request).reset(); // the prefix cached
        hit.push_back(parlane::bench::secondsOf([&] { started = engine.start(p.full, "", greedy, p.request); }));
        result.hitTokens = started->stats().promptTokens - started->stats().reusedPrefixTokens;
        started.reset();
        ratio.push_back(hit.back() / full.back());
    }
    result.full = parlane::bench::median(full);
    result.hit = parlane::bench::median(hit);
    result.ratio = parlane::bench::median(ratio);
    return result;
}

// The engine's goals on the Qwen3-0.6B-shaped model, each from figures of this one run: first the table of
// prefill settings (flash attention, prompt batch), then, at the settings every polish load uses, greedy decode
// against the bare loop with the same passes, a prefix hit against a full prefill, decode speed against the
// machine's read bandwidth, and prompt-lookup decoding against greedy with the transcript as the lookup source.
void BM_EngineGoals(benchmark::State& state)
{
    const auto file = parlane::bench::qwen3SizedModel(transcriptChain());
    const auto reads = file ? tokenReads(*file) : std::nullopt;
    if (!file || !reads) {
        state.SkipWithError("the Qwen3-sized model could not be made");
        parlane::bench::printRatioUnmeasured("prompt_lookup_speedup_over_greedy", ">=", 1.5, "no model");
        parlane::bench::printRatioUnmeasured("prefix_hit_vs_full_prefill", "<=", 0.10, "no model");
        parlane::bench::printRatioUnmeasured("engine_greedy_overhead_vs_bare_loop", "<=", 0.03, "no model");
        return;
    }
    using FA = parlane::LocalModelParameters::FlashAttention;
    const auto parameters = parlane::LocalModelParameters::polish();
    const auto& p = goalPrompt();
    const auto greedy = SpeculativeLlamaEngine::Decoding::greedy();
    const auto lookup = SpeculativeLlamaEngine::Decoding::speculative({4, 1, 24});

    for (auto _ : state) {
        // The settings table; a prompt batch below llama.cpp's micro-batch (512) is also the micro-batch.
        for (FA setting : {FA::automatic, FA::on, FA::off})
            for (int batch : {512, 256, 128}) {
                auto tried = parameters;
                tried.flashAttention = setting;
                tried.batchSize = batch;
                auto engine = SpeculativeLlamaEngine::create(*file, tried);
                const Prefill measured = measurePrefill(*engine, 2);
                std::printf("prefill, flash attention %-4s batch %3d: full %7.1f ms (%d tokens), hit %6.1f ms "
                            "(%d tokens), hit/full %.3f\n",
                            flashAttentionName(setting), batch, measured.full * 1e3, measured.fullTokens,
                            measured.hit * 1e3, measured.hitTokens, measured.ratio);
                std::fflush(stdout);
            }

        // The goals, at the settings every polish load uses.
        auto engine = SpeculativeLlamaEngine::create(*file, parameters);
        BareLoop bare(*file, parameters);
        std::vector<double> engineDecode, bareDecode, lookupDecode;
        int passes = 0, generated = 0, drafted = 0, accepted = 0, lookupPasses = 0, promptTokens = 0;
        std::string written, lookupWritten;
        for (int round = 0; round < 5; ++round) {
            // Every other round the bare loop goes first, so that neither side always decodes on the caches and
            // clocks the other left.
            if (round % 2 == 1 && passes > 0)
                bareDecode.push_back(bare.decodeSeconds(passes));
            // Started on the cached prefix: the decode that follows is the same, the setup shorter.
            auto run = engine->start(p.full, "", greedy, p.request);
            written.clear();
            engineDecode.push_back(parlane::bench::secondsOf([&] {
                for (int i = 0; i < kGoalOutputTokens; ++i)
                    if (auto piece = run->next())
                        written += *piece;
                    else
                        break;
            }));
            passes = run->stats().passes;
            generated = run->stats().generatedTokens;
            promptTokens = run->stats().promptTokens;
            run.reset();
            if (round % 2 == 0)
                bareDecode.push_back(bare.decodeSeconds(passes));

            auto speculative = engine->start(p.full, p.transcript, lookup, p.request);
            lookupWritten.clear();
            lookupDecode.push_back(parlane::bench::secondsOf([&] {
                for (int i = 0; i < kGoalOutputTokens; ++i)
                    if (auto piece = speculative->next())
                        lookupWritten += *piece;
                    else
                        break;
            }));
            drafted = speculative->stats().draftedTokens;
            accepted = speculative->stats().acceptedTokens;
            lookupPasses = speculative->stats().passes;
        }
        const Prefill prefill = measurePrefill(*engine, 5);
        const int threads = parlane::idleRunThreadCount();
        const double bandwidth = readBandwidth(threads);

        using parlane::bench::median;
        const double ours = median(engineDecode), plain = median(bareDecode);
        const double tokensPerSecond = double(generated) / ours;
        // The cache grows from the prompt by one position a token.
        const double cacheBytes = reads->cacheBytesPerPosition * (promptTokens + generated / 2.0);
        const double acceptance = drafted > 0 ? double(accepted) / double(drafted) : 0;
        char detail[320];
        std::snprintf(detail, sizeof detail,
                      "(%.0f MB weights + %.0f MB key-value cache) per token x %.1f tokens/s / %.1f GB/s read by "
                      "%d threads; weights alone %.2f",
                      reads->weightBytes / 1e6, cacheBytes / 1e6, tokensPerSecond, bandwidth / 1e9, threads,
                      tokensPerSecond * reads->weightBytes / bandwidth);
        // Information, not a goal: decoding is bound by ggml's kernels and thread barriers, which are not ours.
        parlane::bench::printRatioWithoutGoal("decode_speed_vs_read_bandwidth",
                                              tokensPerSecond * (reads->weightBytes + cacheBytes) / bandwidth, detail);
        std::snprintf(detail, sizeof detail,
                      "acceptance %.0f%% (%d of %d drafted); %.1f ms in %d passes vs %.1f ms in %d greedy; "
                      "same text: %s",
                      acceptance * 100, accepted, drafted, median(lookupDecode) * 1e3, lookupPasses, ours * 1e3, passes,
                      lookupWritten == written ? "yes" : "no");
        parlane::bench::printRatio("prompt_lookup_speedup_over_greedy", ours / median(lookupDecode), ">=", 1.5, detail);
        std::snprintf(detail, sizeof detail,
                      "flash attention %s, batch %d; medians %.1f ms for %d new tokens vs %.1f ms for %d",
                      flashAttentionName(parameters.flashAttention), parameters.batchSize, prefill.hit * 1e3,
                      prefill.hitTokens, prefill.full * 1e3, prefill.fullTokens);
        parlane::bench::printRatio("prefix_hit_vs_full_prefill", prefill.ratio, "<=", 0.10, detail);
        std::snprintf(detail, sizeof detail, "%.1f ms vs %.1f ms for %d passes each, %d tokens (\"%s\")", ours * 1e3,
                      plain * 1e3, passes, generated, written.substr(0, 40).c_str());
        parlane::bench::printRatio("engine_greedy_overhead_vs_bare_loop", ours / plain - 1, "<=", 0.03, detail);
    }
}
BENCHMARK(BM_EngineGoals)->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine's thread count: decode speed for 1…N threads on the Qwen3-0.6B-shaped model against the engine's
// default, on six processors (the last six this process may use) quiet, with one and with two of them kept busy,
// under a CPU quota of two processors' time, and on two quiet ones. One context decodes for every count (the thread
// count only changes which threads run the same graph), in rounds that each visit every count and the default, from
// a different first one each round: a shared machine's load, which changes slower than a round, hits them alike. The
// default is what a run of the engine would start with at that moment (its look at the idle processors included).
struct ThreadSweep {
    std::vector<int> chosen;             // the default's count in each round
    std::vector<double> tokensPerSecond; // median by count, index 0 for one thread
    double defaultTokensPerSecond = 0;   // median of the default's passes
};

ThreadSweep sweepThreads(const std::filesystem::path& file, int processors, int warmThreads, int rounds)
{
    ThreadSweep sweep;
    auto parameters = parlane::LocalModelParameters::polish();
    parameters.threadCount = warmThreads;
    BareLoop loop(file, parameters);
    loop.decodeSeconds(8); // the prompt decoded and everything warm
    constexpr int passes = 16;
    constexpr double limitSeconds = 2.0;
    // Slot `processors` is the default.
    std::vector<std::vector<double>> speeds(size_t(processors) + 1);
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i <= processors; ++i) {
            const int slot = (round + i) % (processors + 1);
            int threads = slot + 1;
            if (slot == processors) {
                threads = parlane::idleRunThreadCount();
                sweep.chosen.push_back(threads);
            }
            loop.setThreads(threads);
            speeds[size_t(slot)].push_back(loop.tokensPerSecond(passes, limitSeconds));
            std::printf("round %d, %s%d of %d threads: %.1f tok/s, load %s\n", round + 1,
                        slot == processors ? "default " : "", threads, processors, speeds[size_t(slot)].back(),
                        parlane::bench::machineLoad().c_str());
            std::fflush(stdout);
        }
    sweep.defaultTokensPerSecond = parlane::bench::median(speeds.back());
    speeds.pop_back();
    for (const auto& measured : speeds)
        sweep.tokensPerSecond.push_back(parlane::bench::median(measured));
    return sweep;
}

// Threads spinning on the given processors, one pinned to each, while the object lives: other programs keeping
// them busy.
class BusyProcessors {
public:
    explicit BusyProcessors(const std::vector<int>& cpus)
    {
        for (const int cpu : cpus)
            spinners_.emplace_back([cpu](std::stop_token stop) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                while (!stop.stop_requested()) {
                }
            });
    }

private:
    std::vector<std::jthread> spinners_;
};

void BM_EngineThreads(benchmark::State& state)
{
    struct Condition {
        const char* name;
        double goal;
        int processors;
        int busy;
        int quota = 0; // processors' worth of time a cgroup allows the process; 0: no quota
    };
    const Condition conditions[] = {{"engine_default_threads_vs_best", 0.85, 6, 0},
                                    {"engine_default_threads_vs_best_one_busy", 0.85, 6, 1},
                                    {"engine_default_threads_vs_best_two_busy", 0.7, 6, 2},
                                    {"engine_default_threads_vs_best_two_cpu_quota", 0.85, 6, 0, 2},
                                    {"engine_default_threads_vs_best_two_cores", 0.95, 2, 0}};
    const auto file = parlane::bench::qwen3SizedModel(transcriptChain());
    if (!file) {
        state.SkipWithError("the Qwen3-sized model could not be made");
        for (const auto& condition : conditions)
            parlane::bench::printRatioUnmeasured(condition.name, ">=", condition.goal, "no model");
        return;
    }
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    std::vector<int> usable;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            usable.push_back(cpu);
    for (auto _ : state) {
        for (const auto& condition : conditions) {
            // The last ones: the first processor takes more of the machine's interrupts.
            const std::vector<int> cpus(usable.end() - std::min<ptrdiff_t>(condition.processors, ssize(usable)),
                                        usable.end());
            const int processors = int(cpus.size());
            if (condition.busy >= processors) {
                parlane::bench::printRatioUnmeasured(
                    condition.name, ">=", condition.goal,
                    fmt::format("{} busy of {} processors leave none free", condition.busy, processors));
                continue;
            }
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (const int cpu : cpus)
                CPU_SET(cpu, &mask);
            const std::vector<int> busy(cpus.begin(), cpus.begin() + condition.busy);
            std::string cpuList, busyList;
            for (const int cpu : cpus)
                cpuList += fmt::format("{}{}", cpuList.empty() ? "" : ",", cpu);
            for (const int cpu : busy)
                busyList += fmt::format("{}{}", busyList.empty() ? "" : ",", cpu);
            std::string load = busy.empty()
                ? std::string("quiet")
                : fmt::format("{} of them kept busy by a spinning thread each (processor {})", busy.size(), busyList);
            std::optional<parlane::bench::CpuQuotaCgroup> quota;
            if (condition.quota > 0) {
                quota.emplace(condition.quota);
                if (!quota->failure().empty()) {
                    parlane::bench::printRatioUnmeasured(condition.name, ">=", condition.goal, quota->failure());
                    continue;
                }
                load += fmt::format(", under a CPU quota of {} processors' time ({})", condition.quota,
                                    quota->cgroup().string());
            }
            const std::string loadBefore = parlane::bench::machineLoad();
            ThreadSweep sweep;
            {
                BusyProcessors spinning(busy);
                // A thread of its own under the mask: the threads its decoding starts (OpenMP's, kept per
                // starting thread) inherit the mask, where threads an earlier pass started would not.
                std::thread([&] {
                    sched_setaffinity(0, sizeof mask, &mask);
                    // Warmed on the threads it may run at once: past a quota they would only be throttled.
                    const int free = processors - condition.busy;
                    sweep = sweepThreads(*file, processors,
                                         condition.quota > 0 ? std::min(free, condition.quota) : free, 5);
                }).join();
            }
            const auto best = std::max_element(sweep.tokensPerSecond.begin(), sweep.tokensPerSecond.end());
            std::string table, chosen;
            for (size_t i = 0; i < sweep.tokensPerSecond.size(); ++i)
                table += fmt::format("{}{}: {:.1f}", i ? ", " : "", i + 1, sweep.tokensPerSecond[i]);
            for (const int threads : sweep.chosen)
                chosen += fmt::format("{}{}", chosen.empty() ? "" : ",", threads);
            parlane::bench::printRatio(
                condition.name, sweep.defaultTokensPerSecond / *best, ">=", condition.goal,
                fmt::format("{} processors ({}), {}; default {:.1f} tok/s on {} threads by round; best {} threads; "
                            "median tok/s by threads: {}; machine load {} before, {} after",
                            processors, cpuList, load, sweep.defaultTokensPerSecond, chosen,
                            best - sweep.tokensPerSecond.begin() + 1, table, loadBefore,
                            parlane::bench::machineLoad()));
        }
    }
}
BENCHMARK(BM_EngineThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
