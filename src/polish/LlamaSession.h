#pragma once
// One loaded GGUF model with its context, sampler chain and decode batch: what both local roads (the
// speculative engine and the local-LLM client) drive. Not thread-safe on its own; its owner serialises
// every call with `mutex()`. Its decodes run on a thread of its own, whichever thread calls.

#include "platform/async/WorkerPool.h"
#include "polish/LocalModelParameters.h"

#include <llama-cpp.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

class LlamaSession {
public:
    // The sampler chain's last stage: `greedy` picks the most probable token (the engine, whose drafts are
    // verified against that choice); `distribution` draws from the filtered distribution (the client).
    enum class FinalStage { greedy, distribution };

    // Loads the file memory-mapped; throws LlamaError (modelLoadFailed naming the file, or contextFailed)
    // and then holds nothing.
    LlamaSession(const std::filesystem::path& file, const LocalModelParameters& parameters, FinalStage finalStage,
                 int batchCapacity);
    ~LlamaSession();
    LlamaSession(const LlamaSession&) = delete;
    LlamaSession& operator=(const LlamaSession&) = delete;

    std::mutex& mutex() { return mutex_; }
    // Without a thread count in the parameters, sets the decode threads for the run about to start to
    // idleRunThreadCount() (under the mutex, before the prompt is decoded).
    void fitThreadsToIdleProcessors();
    // Counts the runs started on this session; a run that sees another value knows a newer one replaced it.
    uint64_t generation = 0;

    // How every run begins, under the mutex: the decode threads fitted (each decode of the run asks for no more than
    // the decode thread's team, and the first team is cut to the threads that can start, saying so once), the
    // generation counted on, the prompt tokenized.
    // Throws LlamaError: contextFailed when the context has no memory, promptTooLong for a prompt that leaves no
    // position to generate into.
    struct RunStart {
        uint64_t generation = 0;
        llama_memory_t memory = nullptr;
        std::vector<llama_token> tokens;
    };
    RunStart startRun(std::string_view prompt);

    int contextTokens() const { return contextTokens_; }
    int promptChunk() const { return promptChunk_; }
    int batchCapacity() const { return batchCapacity_; }
    llama_context* context() const { return context_.get(); }
    llama_sampler* sampler() const { return sampler_.get(); }
    llama_memory_t memory() const { return llama_get_memory(context_.get()); }

    // Special tokens ("<|im_start|>" …) are parsed into their single ids; nothing is added.
    std::vector<llama_token> tokenize(std::string_view text) const;
    // Appends the token's bytes, special tokens rendered as their text.
    void appendPiece(llama_token token, std::string& bytes) const;
    bool isEndOfGeneration(llama_token token) const { return llama_vocab_is_eog(vocab_, token); }

    // Decodes tokens[from, end) at positions equal to their indexes, in chunks of the prompt chunk, with
    // logits for the very last token only. A stop request aborts the chunk being decoded and throws
    // CancellationError; a failed decode throws LlamaError (decodeFailed), or std::system_error when the decode
    // thread cannot start. Either way the context then holds part of the prompt: the next run clears it.
    void decodePrompt(std::span<const llama_token> tokens, size_t from, std::stop_token stop = {});

    // The batch for one pass: cleared, filled by `addToBatch`, decoded by `decodeBatch`.
    void clearBatch() { batch_.n_tokens = 0; }
    void addToBatch(llama_token token, llama_pos position, bool logits);
    // llama_decode's result, decoded on the session's decode thread (started at the first decode; std::system_error
    // when it cannot start, and the next decode tries again); a stop request aborts the decode, which then returns
    // kDecodeAborted.
    int32_t decodeBatch(std::stop_token stop = {});
    static constexpr int32_t kDecodeAborted = 2;

private:
    // llama.cpp asks this between the steps of a decode.
    static bool shouldAbort(void* session);
    // Before each decode: the threads the run asks for, set on the context. Once libgomp keeps a team for the decode
    // thread, no more than it; until then, cut to those that can start (libgomp ends the process when one cannot).
    int provideDecodeThreads();

    std::mutex mutex_;
    llama_model_ptr model_;
    const llama_vocab* vocab_ = nullptr;
    llama_context_ptr context_;
    llama_sampler_ptr sampler_;
    llama_batch batch_{};
    std::stop_token abortToken_; // the decode in progress's, set under the mutex
    int contextTokens_ = 0;
    int promptChunk_ = 0;
    int batchCapacity_ = 0;
    bool fitsThreads_ = false;
    int threads_ = 0;      // asked for: set in the parameters or fitted to the idle processors
    int runThreads_ = 0;   // this run's, after any cut
    bool cutSaid_ = false; // this run's cut was logged
    int teamThreads_ = 0;  // the threads beside the decode thread that libgomp keeps for it, as far as decodes tell
    // Declared last, so it is joined first: the one thread that decodes, for as long as the session lives. libgomp
    // keeps its team between decodes, and a thread that ends takes its team with it.
    platform::WorkerPool decodeThread_{platform::WorkerPool::Shape{1, std::nullopt}};
};

// The sampler chain both roads use: temperature, top-k, top-p, min-p (1 - top-p), typical, repetition
// penalties, then the final stage.
llama_sampler_ptr makeLocalSamplerChain(const LocalModelParameters& parameters, const llama_vocab* vocab,
                                        LlamaSession::FinalStage finalStage);

// The context settings both roads use: length, threads (unless set, localThreadCount of the processors this
// thread may use, until a run fits them) and flash attention.
llama_context_params makeLocalContextParameters(const LocalModelParameters& parameters);

// The processors this thread may run on (a taskset narrows them), not all the machine has.
int availableProcessors();

// Decode threads for `processors` usable processors (a taskset narrows them) of which `idle` are idle now: the idle
// ones, at least one and at most eight. Decoding threads wait for each other at every step, spinning: one that
// shares its processor with other work holds all of them up, so a thread more than the idle processors decodes
// many times slower, while a quiet machine decodes fastest on all of them. When the idle ones are not known,
// all processors but two. Never more than `quota`, the processors' worth of time a CPU quota allows: past it the
// kernel throttles the process, and every step waits for the slowest thread again.
int localThreadCount(int processors, std::optional<int> idle, std::optional<int> quota = std::nullopt);

// The decode threads a run starts with when the parameters set none: localThreadCount of the processors this
// thread may use, those of them idle now (a look of kIdleLookWindow) and the process's CPU quota.
int idleRunThreadCount();

} // namespace parlane
