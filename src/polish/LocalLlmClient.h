#pragma once
// The local-LLM client: a thin layer over llama.h that loads a GGUF model with the local model parameters and
// streams the generation of a plain-text prompt. The caller builds the whole ChatML text; no chat template is
// rendered and the text is tokenised unchanged.

#include "polish/LlamaError.h"
#include "polish/LocalModelParameters.h"
#include "polish/Utf8PieceJoiner.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace parlane {

class LlamaSession;

class LocalLlmClient : public std::enable_shared_from_this<LocalLlmClient> {
public:
    class Stream;

    // Loads the model (memory-mapped); throws LlamaError (modelLoadFailed naming the file, or contextFailed).
    static std::shared_ptr<LocalLlmClient> create(const std::filesystem::path& file,
                                                  const LocalModelParameters& parameters);
    ~LocalLlmClient();

    // Clears the cached state, decodes the prompt and returns its generation. Throws LlamaError
    // (promptTooLong, decodeFailed), std::system_error when the decode thread cannot start (LlamaSession), or
    // platform::CancellationError when `stop` is requested before the prompt is decoded (within the batch being
    // decoded). A newer stream ends every older one at its next piece. Blocks for the whole prompt, as `next` blocks
    // for a step: the main thread calls both on a worker (LocalPolishModel, through the polish run).
    std::unique_ptr<Stream> stream(std::string_view prompt, std::stop_token stop = {});

private:
    explicit LocalLlmClient(std::unique_ptr<LlamaSession> session);
    std::unique_ptr<LlamaSession> session_;
};

// Text pieces of one generation, one per token (whole UTF-8 characters only, so possibly empty).
class LocalLlmClient::Stream {
public:
    // The next piece, or nothing at the end (end of generation, full context, a stop request, also during
    // the step's decode, or a newer stream). Throws LlamaError (decodeFailed), or std::system_error when the decode
    // thread cannot start.
    std::optional<std::string> next(std::stop_token stop = {});

private:
    friend class LocalLlmClient;
    Stream(std::shared_ptr<LocalLlmClient> client, int32_t past, uint64_t generation);

    std::shared_ptr<LocalLlmClient> client_;
    int32_t past_;
    uint64_t generation_;
    std::optional<int32_t> pending_; // sampled, not yet decoded into the context
    bool finished_ = false;
    Utf8PieceJoiner partial_;
    std::string bytes_;
};

} // namespace parlane
