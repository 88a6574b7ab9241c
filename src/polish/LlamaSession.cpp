#include "polish/LlamaSession.h"

#include "polish/CpuQuota.h"
#include "polish/GgufVocabularyCheck.h"
#include "polish/IdleProcessors.h"
#include "polish/LlamaBackend.h"
#include "polish/LlamaError.h"
#include "platform/async/CancellationError.h"
#include "platform/files/ReadableFile.h"
#include "platform/log/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace parlane {
namespace {

int defaultThreadCount()
{
    return localThreadCount(availableProcessors(), std::nullopt);
}

struct ThreadRoom {
    int started = 0;
    std::string cause; // why the next one could not start
};

// Starts `count` threads that live at once, then ends them: how many more this process may have now.
ThreadRoom roomForThreads(int count)
{
    ThreadRoom room;
    std::atomic<bool> ending{false};
    std::vector<std::jthread> threads;
    threads.reserve(size_t(count));
    try {
        while (int(threads.size()) < count)
            threads.emplace_back([&ending] { ending.wait(false); });
    } catch (const std::system_error& error) {
        room.cause = error.code().message();
    }
    room.started = int(threads.size());
    ending = true;
    ending.notify_all();
    return room;
}

} // namespace

int availableProcessors()
{
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        return std::max(1, CPU_COUNT(&mask));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int localThreadCount(int processors, std::optional<int> idle, std::optional<int> quota)
{
    return std::clamp(std::min(idle.value_or(processors - 2), quota.value_or(INT_MAX)), 1, 8);
}

int idleRunThreadCount()
{
    return localThreadCount(availableProcessors(), idleProcessors(), cpuQuotaProcessors());
}

void LlamaSession::fitThreadsToIdleProcessors()
{
    if (!fitsThreads_)
        return;
    const int threads = idleRunThreadCount();
    if (threads == threads_)
        return;
    llama_set_n_threads(context_.get(), threads, threads);
    threads_ = threads;
}

// ggml decodes in an OpenMP parallel region of the calling thread with the context's thread count. libgomp keeps
// the team's other threads for that thread until its next region: one with fewer threads (but more than one) ends
// the surplus, one with more starts the missing ones, and if one cannot start it ends the whole process. Every
// decode therefore runs on the session's own thread, whose first team is checked before it starts, and later
// decodes ask for no more than the team libgomp keeps: once running, a session starts no thread. A run that asks for
// fewer shrinks the team for the session's lifetime.
int LlamaSession::provideDecodeThreads()
{
    if (teamThreads_ > 0)
        runThreads_ = std::min(runThreads_, teamThreads_ + 1);
    const int missing = runThreads_ - 1 - teamThreads_;
    if (missing > 0) {
        const auto room = roomForThreads(missing);
        if (room.started < missing) {
            const int threads = teamThreads_ + room.started + 1;
            if (!cutSaid_)
                platform::Logger("llama").warning(fmt::format("Decoding with {} of {} threads: no more can start ({})",
                                                              threads, runThreads_, room.cause));
            cutSaid_ = true;
            runThreads_ = threads;
        }
    }
    if (llama_n_threads(context_.get()) != runThreads_)
        llama_set_n_threads(context_.get(), runThreads_, runThreads_);
    return runThreads_;
}

llama_sampler_ptr makeLocalSamplerChain(const LocalModelParameters& p, const llama_vocab* vocab,
                                        LlamaSession::FinalStage finalStage)
{
    llama_sampler_ptr owner(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    llama_sampler* chain = owner.get();
    llama_sampler_chain_add(chain, llama_sampler_init_temp_ext(p.temperature, 0.0f, 1.0f));
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(p.topK));
    llama_sampler_chain_add(chain, llama_sampler_init_top_p(p.topP, 0));
    llama_sampler_chain_add(chain, llama_sampler_init_min_p(1.0f - p.topP, 1));
    llama_sampler_chain_add(chain, llama_sampler_init_typical(p.typicalP, 0));
    llama_sampler_chain_add(chain,
                            llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), p.repeatWindow, p.repeatPenalty,
                                                         0.0f, 0.0f));
    if (finalStage == LlamaSession::FinalStage::greedy)
        llama_sampler_chain_add(chain, llama_sampler_init_greedy());
    else
        llama_sampler_chain_add(chain, llama_sampler_init_dist(p.seed ? uint32_t(*p.seed) : LLAMA_DEFAULT_SEED));
    return owner;
}

llama_context_params makeLocalContextParameters(const LocalModelParameters& parameters)
{
    auto contextParameters = llama_context_default_params();
    contextParameters.n_ctx = uint32_t(parameters.contextLength);
    const int threads = parameters.threadCount.value_or(defaultThreadCount());
    contextParameters.n_threads = threads;
    contextParameters.n_threads_batch = threads;
    switch (parameters.flashAttention) {
    case LocalModelParameters::FlashAttention::automatic:
        contextParameters.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_AUTO;
        break;
    case LocalModelParameters::FlashAttention::on:
        contextParameters.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_ENABLED;
        break;
    case LocalModelParameters::FlashAttention::off:
        contextParameters.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_DISABLED;
        break;
    }
    return contextParameters;
}

LlamaSession::LlamaSession(const std::filesystem::path& file, const LocalModelParameters& parameters,
                           FinalStage finalStage, int batchCapacity)
    : contextTokens_(parameters.contextLength), promptChunk_(parameters.batchSize), batchCapacity_(batchCapacity)
{
    ensureLlamaBackend();
    // llama.cpp would wait for ever on a FIFO and read a device to its end: only a regular file is loaded.
    std::error_code openError;
    if (!platform::ReadableFile::open(file, openError)) {
        platform::Logger("llama").error(fmt::format("Refusing {}: {}", file.filename().string(), openError.message()));
        throw LlamaError::modelLoadFailed(file.filename().string());
    }
    if (auto fault = ggufVocabularyFault(file)) {
        platform::Logger("llama").error(fmt::format("Refusing {}: {}", file.filename().string(), *fault));
        throw LlamaError::modelLoadFailed(file.filename().string());
    }
    auto modelParameters = llama_model_default_params();
    modelParameters.load_mode = LLAMA_LOAD_MODE_MMAP;
    model_.reset(llama_model_load_from_file(file.c_str(), modelParameters));
    if (!model_)
        throw LlamaError::modelLoadFailed(file.filename().string());
    vocab_ = llama_model_get_vocab(model_.get());

    auto contextParameters = makeLocalContextParameters(parameters);
    fitsThreads_ = !parameters.threadCount;
    threads_ = contextParameters.n_threads;
    runThreads_ = threads_;
    contextParameters.abort_callback = &LlamaSession::shouldAbort;
    contextParameters.abort_callback_data = this;
    context_.reset(llama_init_from_model(model_.get(), contextParameters));
    if (!context_)
        throw LlamaError::contextFailed();
    sampler_ = makeLocalSamplerChain(parameters, vocab_, finalStage);
    batch_ = llama_batch_init(batchCapacity_, 0, 1);
}

LlamaSession::~LlamaSession()
{
    llama_batch_free(batch_);
}

bool LlamaSession::shouldAbort(void* session)
{
    return static_cast<const LlamaSession*>(session)->abortToken_.stop_requested();
}

int32_t LlamaSession::decodeBatch(std::stop_token stop)
{
    // On the decode thread, which is then running: the room for its team is what is left beside it.
    auto decode = [this] {
        const int threads = provideDecodeThreads();
        const int32_t result = llama_decode(context_.get(), batch_);
        // A decode that failed may have ended before its parallel region: then libgomp kept the threads it had.
        if (threads > 1)
            teamThreads_ = result == 0 ? threads - 1 : std::min(teamThreads_, threads - 1);
        return result;
    };
    abortToken_ = std::move(stop);
    int32_t result = 0;
    try {
        result = decodeThread_.call(decode);
    } catch (...) {
        abortToken_ = {};
        throw;
    }
    abortToken_ = {};
    return result;
}

LlamaSession::RunStart LlamaSession::startRun(std::string_view prompt)
{
    fitThreadsToIdleProcessors();
    runThreads_ = threads_;
    cutSaid_ = false;
    RunStart run;
    run.generation = ++generation;
    run.memory = memory();
    if (!run.memory)
        throw LlamaError::contextFailed();
    run.tokens = tokenize(prompt);
    if (int(run.tokens.size()) >= contextTokens_)
        throw LlamaError::promptTooLong(int(run.tokens.size()), contextTokens_);
    return run;
}

std::vector<llama_token> LlamaSession::tokenize(std::string_view text) const
{
    if (text.size() >= size_t(INT_MAX - 1))
        throw LlamaError::promptTooLong(INT_MAX, contextTokens_);
    std::vector<llama_token> tokens(text.size() + 2);
    int32_t n =
        llama_tokenize(vocab_, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), false, true);
    if (n < 0) {
        tokens.resize(size_t(-int64_t(n)));
        n = llama_tokenize(vocab_, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), false,
                           true);
    }
    tokens.resize(size_t(std::max(n, 0)));
    return tokens;
}

void LlamaSession::appendPiece(llama_token token, std::string& bytes) const
{
    char buffer[16];
    int32_t n = llama_token_to_piece(vocab_, token, buffer, int32_t(sizeof buffer), 0, true);
    if (n >= 0) {
        bytes.append(buffer, size_t(n));
        return;
    }
    const size_t start = bytes.size();
    bytes.resize(start + size_t(-n));
    n = llama_token_to_piece(vocab_, token, bytes.data() + start, -n, 0, true);
    bytes.resize(start + size_t(std::max(n, 0)));
}

void LlamaSession::addToBatch(llama_token token, llama_pos position, bool logits)
{
    const int i = batch_.n_tokens++;
    batch_.token[i] = token;
    batch_.pos[i] = position;
    batch_.n_seq_id[i] = 1;
    batch_.seq_id[i][0] = 0;
    batch_.logits[i] = logits;
}

void LlamaSession::decodePrompt(std::span<const llama_token> tokens, size_t from, std::stop_token stop)
{
    const size_t chunk = size_t(std::min(promptChunk_, batchCapacity_));
    for (size_t start = from; start < tokens.size(); start += chunk) {
        const size_t end = std::min(tokens.size(), start + chunk);
        clearBatch();
        for (size_t i = start; i < end; ++i)
            addToBatch(tokens[i], llama_pos(i), i + 1 == tokens.size());
        const int32_t result = decodeBatch(stop);
        if (result == kDecodeAborted && stop.stop_requested())
            throw platform::CancellationError();
        if (result != 0)
            throw LlamaError::decodeFailed(result);
    }
    // A stop that came as the last batch ended still ends the start.
    if (stop.stop_requested())
        throw platform::CancellationError();
}

} // namespace parlane
