/*
 * Drives one LlamaSession. Each start decodes a prompt, reusing the key-value state of a cached
 * prefix when it can, and returns a Run that yields text piece by piece. A Run repeats step, which
 * either samples one token or checks a prompt-lookup draft in one batch, and accept, which turns
 * the accepted tokens into UTF-8 pieces. end then trims the memory back to the kept prefix.
 * prefixEntry_ and all session work are guarded by the session mutex. The session's generation
 * number lets a newer start make older runs stale.
 */
#include "polish/SpeculativeLlamaEngine.h"

#include "polish/LlamaSession.h"

#include <algorithm>
#include <mutex>

namespace parlane {
namespace {

// One pending token plus the longest draft.
constexpr int kLongestDraft = 32;

bool startsWith(const std::vector<int32_t>& tokens, const std::vector<int32_t>& prefix)
{
    return prefix.size() <= tokens.size() && std::equal(prefix.begin(), prefix.end(), tokens.begin());
}

} // namespace

using Outcome = PolishPrefixCache::Outcome;

std::shared_ptr<SpeculativeLlamaEngine> SpeculativeLlamaEngine::create(const std::filesystem::path& file,
                                                                       const LocalModelParameters& parameters)
{
    // The batch holds at least kLongestDraft + 1 tokens, so the pending token and a full draft fit
    // in one decode call. Sampling is greedy, so a draft token is kept only when it equals the
    // sampled token.
    auto session = std::make_unique<LlamaSession>(file, parameters, LlamaSession::FinalStage::greedy,
                                                  std::max(parameters.batchSize, kLongestDraft + 1));
    // The constructor is private, so make_shared cannot reach it. The engine must be owned by a
    // shared_ptr for shared_from_this in start.
    return std::shared_ptr<SpeculativeLlamaEngine>(new SpeculativeLlamaEngine(std::move(session)));
}

SpeculativeLlamaEngine::SpeculativeLlamaEngine(std::unique_ptr<LlamaSession> session) : session_(std::move(session))
{
}

SpeculativeLlamaEngine::~SpeculativeLlamaEngine() = default;

std::optional<PolishPrefixCache::Entry> SpeculativeLlamaEngine::prefixEntry() const
{
    std::lock_guard lock(session_->mutex());
    return prefixEntry_;
}

std::unique_ptr<SpeculativeLlamaEngine::Run> SpeculativeLlamaEngine::start(
    std::string_view prompt, std::string_view lookupText, const Decoding& decoding,
    const std::optional<PolishPrefixCache::Request>& request, std::stop_token stop)
{
    LlamaSession& session = *session_;
    std::lock_guard lock(session.mutex());
    // The generation returned here is what the run later compares with the session's own to tell
    // whether it has gone stale.
    const auto [generation, memory, promptTokens] = session.startRun(prompt);

    std::vector<int32_t> prefixTokens;
    if (request)
        prefixTokens = session.tokenize(request->prefix);

    Outcome outcome;
    // The cache is off when there is no request, when the prefix tokenizes to nothing, when the
    // prompt does not begin with the prefix tokens, or when the prefix covers the whole prompt. A
    // hit needs the same key and the same tokens as the held entry. Anything else is a fill.
    if (!request || prefixTokens.empty() || !startsWith(promptTokens, prefixTokens) ||
        prefixTokens.size() >= promptTokens.size())
        outcome = Outcome::off;
    else if (prefixEntry_ && prefixEntry_->key == request->key && prefixEntry_->tokens == prefixTokens)
        outcome = Outcome::hit;
    else
        outcome = Outcome::fill;
    // The entry is cleared before decoding, so if decodePrompt throws, no entry claims state the
    // context may no longer hold. It is set again only after a successful decode.
    prefixEntry_.reset();
    llama_sampler_reset(session.sampler());

    size_t decodeFrom = 0;
    // On a hit, only the positions from the prefix's end onwards are removed. For example, with a
    // 100-token prefix and a 140-token prompt, only 40 tokens are decoded. If the removal fails,
    // the hit becomes off and the whole memory is cleared. A fill also clears the memory and
    // decodes from position 0.
    if (outcome == Outcome::hit && llama_memory_seq_rm(memory, 0, llama_pos(prefixTokens.size()), -1)) {
        decodeFrom = prefixTokens.size();
    } else {
        if (outcome == Outcome::hit)
            outcome = Outcome::off;
        llama_memory_clear(memory, true);
    }
    session.decodePrompt(promptTokens, decodeFrom, stop);

    std::optional<int> keep;
    // Both hit and fill record the entry, and keep is the prefix length that end trims back to.
    if (outcome != Outcome::off) {
        prefixEntry_ = PolishPrefixCache::Entry{request->key, prefixTokens};
        keep = int(prefixTokens.size());
    }
    Stats stats;
    stats.promptTokens = int(promptTokens.size());
    stats.prefixCache = outcome;
    stats.reusedPrefixTokens = outcome == Outcome::hit ? int(prefixTokens.size()) : 0;
    std::vector<int32_t> source;
    if (decoding.lookup)
        source = session.tokenize(lookupText);
    // past starts at the prompt length, which is the position of the first generated token. The
    // run's shared_ptr keeps the engine alive while the run exists.
    return std::unique_ptr<Run>(new Run(shared_from_this(), decoding, std::move(source), stats,
                                        int32_t(promptTokens.size()), generation, keep));
}

SpeculativeLlamaEngine::Run::Run(std::shared_ptr<SpeculativeLlamaEngine> engine, Decoding decoding,
                                 std::vector<int32_t> source, Stats stats, int32_t past, uint64_t generation,
                                 std::optional<int> keep)
    : engine_(std::move(engine)), decoding_(decoding), source_(std::move(source)), stats_(stats), past_(past),
      generation_(generation), keep_(keep)
{
}

// A run dropped before its end still trims the memory back to the prefix.
SpeculativeLlamaEngine::Run::~Run()
{
    if (!ended_)
        end();
}

std::optional<std::string> SpeculativeLlamaEngine::Run::next(std::stop_token stop)
{
    if (stop.stop_requested()) {
        if (!ended_)
            end();
        return std::nullopt;
    }
    // A new step runs only once every piece from the last one has been handed out. One step can
    // yield several pieces, one per accepted token.
    if (readyIndex_ >= ready_.size() && !finished_) {
        ready_.clear();
        readyIndex_ = 0;
        try {
            std::lock_guard lock(engine_->session_->mutex());
            step(stop);
        } catch (...) {
            // On any failure the memory may be partly written, so the held prefix is dropped if
            // this run is still current. end takes the session lock itself, so it is called only
            // after the guard's scope closes. The error is then rethrown.
            finished_ = true;
            {
                std::lock_guard lock(engine_->session_->mutex());
                if (engine_->session_->generation == generation_)
                    engine_->prefixEntry_.reset();
            }
            if (!ended_)
                end();
            throw;
        }
    }
    // ended_ makes sure the trim happens once, whether the run ended by end of generation, by
    // going stale, or by a stop.
    if (finished_ && !ended_)
        end();
    if (readyIndex_ < ready_.size())
        return std::move(ready_[readyIndex_++]);
    return std::nullopt;
}

// Runs under the engine's lock.
void SpeculativeLlamaEngine::Run::step(const std::stop_token& stop)
{
    LlamaSession& session = *engine_->session_;
    // A newer start has taken over the session, so this run yields nothing more.
    if (session.generation != generation_) {
        finished_ = true;
        return;
    }
    accepted_.clear();
    // The first step decodes nothing. It samples from the last logits that decodePrompt left.
    if (!pending_) {
        accepted_.push_back(llama_sampler_sample(session.sampler(), session.context(), -1));
        accept(accepted_);
        return;
    }

    // room is the number of positions left after the pending token. The draft is clipped to room,
    // to its own length and to kLongestDraft.
    const int room = session.contextTokens() - past_ - 1;
    std::optional<PromptLookup::Draft> draft;
    if (decoding_.lookup)
        draft = PromptLookup::draftTokens(source_, written_, cursor_, *decoding_.lookup);
    const int draftLength = draft ? std::min({std::max(room, 0), int(draft->tokens.size()), kLongestDraft}) : 0;

    session.clearBatch();
    // The pending token goes at past_ and the draft tokens at the positions after it. All of them
    // request logits, so every position can be sampled.
    session.addToBatch(*pending_, past_, true);
    for (int k = 0; k < draftLength; ++k)
        session.addToBatch(draft->tokens[size_t(k)], past_ + 1 + k, true);
    if (const int32_t result = session.decodeBatch(stop); result != 0) {
        // A stop that came during the pass ends the run as one before it would.
        if (result == LlamaSession::kDecodeAborted && stop.stop_requested()) {
            finished_ = true;
            return;
        }
        throw EngineError::decodeFailed(result);
    }

    // Logits at batch index k give the token after entry k. Sampling continues while the sampled
    // token equals draft[k]. For example, draft a b c sampled as a b x gives accepted a b x and 2
    // matches. If the whole draft matches, one extra token comes from the last position. When
    // draftLength is 0 the check stops at k == 0, before draft is used.
    for (int k = 0;; ++k) {
        const int32_t token = llama_sampler_sample(session.sampler(), session.context(), k);
        accepted_.push_back(token);
        if (k == draftLength || token != draft->tokens[size_t(k)])
            break;
    }
    // The last accepted token was only sampled, not decoded. It becomes the pending token, and
    // past_ is now its position.
    const int matches = int(accepted_.size()) - 1;
    past_ += int32_t(accepted_.size());
    // The rejected draft tokens' state must go, or later tokens would attend to it.
    if (matches < draftLength && !llama_memory_seq_rm(session.memory(), 0, past_, -1))
        throw EngineError::contextFailed();

    ++stats_.passes;
    stats_.draftedTokens += draftLength;
    stats_.acceptedTokens += matches;
    if (draftLength > 0 && matches > 0)
        cursor_ = draft->start + size_t(matches);
    accept(accepted_);
}

void SpeculativeLlamaEngine::Run::accept(const std::vector<int32_t>& tokens)
{
    const LlamaSession& session = *engine_->session_;
    for (const int32_t token : tokens) {
        // The end-of-generation token is not written, any held partial UTF-8 is flushed, and the
        // tokens after it in this batch are ignored.
        if (session.isEndOfGeneration(token)) {
            finished_ = true;
            pending_.reset();
            if (!partial_.empty())
                ready_.push_back(partial_.flush());
            return;
        }
        written_.push_back(token);
        ++stats_.generatedTokens;
        pending_ = token;
        bytes_.clear();
        session.appendPiece(token, bytes_);
        // partial_ returns only whole characters, so this piece may be empty.
        ready_.push_back(partial_.append(bytes_));
    }
}

void SpeculativeLlamaEngine::Run::end()
{
    ended_ = true;
    LlamaSession& session = *engine_->session_;
    std::lock_guard lock(session.mutex());
    // There is nothing to trim when the run is stale, since a newer run owns the memory, or when
    // no prefix was kept.
    if (session.generation != generation_ || !keep_)
        return;
    llama_memory_t memory = session.memory();
    // Keeping only the prefix leaves the context ready for the next start. If the removal fails,
    // the entry is forgotten so that no later start counts a hit.
    if (!memory || !llama_memory_seq_rm(memory, 0, llama_pos(*keep_), -1))
        engine_->prefixEntry_.reset();
}

} // namespace parlane
