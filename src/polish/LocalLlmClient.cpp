/*
 * Streams a generation from one LlamaSession: stream() locks the session, starts a run, clears its
 * memory and sampler, decodes the prompt and returns a Stream. Each Stream::next then decodes the
 * token sampled by the previous call, samples another and returns its bytes through the UTF-8
 * joiner. Every session access holds the session mutex, and a Stream compares its generation with
 * the session's, so a newer stream ends it.
 */
#include "polish/LocalLlmClient.h"

#include "polish/LlamaSession.h"

#include <mutex>

namespace parlane {

std::shared_ptr<LocalLlmClient> LocalLlmClient::create(const std::filesystem::path& file,
                                                       const LocalModelParameters& parameters)
{
    auto session =
        std::make_unique<LlamaSession>(file, parameters, LlamaSession::FinalStage::distribution, parameters.batchSize);
    return std::shared_ptr<LocalLlmClient>(new LocalLlmClient(std::move(session)));
}

LocalLlmClient::LocalLlmClient(std::unique_ptr<LlamaSession> session) : session_(std::move(session))
{
}

LocalLlmClient::~LocalLlmClient() = default;

std::unique_ptr<LocalLlmClient::Stream> LocalLlmClient::stream(std::string_view prompt, std::stop_token stop)
{
    LlamaSession& session = *session_;
    std::lock_guard lock(session.mutex());
    const auto run = session.startRun(prompt);
    if (run.tokens.empty())
        throw LlamaError::promptTooLong(0, session.contextTokens());
    // Clearing drops whatever an earlier run left, including part of a stopped or failed prefill,
    // before the prompt is decoded again from position 0.
    llama_memory_clear(run.memory, true);
    llama_sampler_reset(session.sampler());
    session.decodePrompt(run.tokens, 0, stop);
    return std::unique_ptr<Stream>(new Stream(shared_from_this(), int32_t(run.tokens.size()), run.generation));
}

LocalLlmClient::Stream::Stream(std::shared_ptr<LocalLlmClient> client, int32_t past, uint64_t generation)
    : client_(std::move(client)), past_(past), generation_(generation)
{
}

std::optional<std::string> LocalLlmClient::Stream::next(std::stop_token stop)
{
    if (stop.stop_requested())
        finished_ = true;
    if (finished_)
        return std::nullopt;
    LlamaSession& session = *client_->session_;
    std::lock_guard lock(session.mutex());
    if (session.generation != generation_) {
        finished_ = true;
        return std::nullopt;
    }
    // The token returned by the previous call is decoded at position past_ before sampling, so its
    // logits drive this sample; e.g. a 10-token prompt gives past_ 10: the first call samples from
    // the prompt's last logits, the second decodes that token at 10.
    if (pending_) {
        session.clearBatch();
        session.addToBatch(*pending_, past_++, true);
        const int32_t result = session.decodeBatch(stop);
        if (result == LlamaSession::kDecodeAborted && stop.stop_requested()) {
            finished_ = true;
            return std::nullopt;
        }
        if (result != 0) {
            finished_ = true;
            throw LlamaError::decodeFailed(result);
        }
    }
    const llama_token token = llama_sampler_sample(session.sampler(), session.context(), -1);
    // The sampled token needs one more free position to be decoded for the next one.
    if (session.isEndOfGeneration(token) || past_ >= session.contextTokens()) {
        finished_ = true;
        pending_.reset();
        if (partial_.empty())
            return std::nullopt;
        return partial_.flush();
    }
    // Decoding waits for the next call, so a stream that ends decodes no token beyond its last
    // piece.
    pending_ = token;
    bytes_.clear();
    session.appendPiece(token, bytes_);
    return partial_.append(bytes_);
}

} // namespace parlane
