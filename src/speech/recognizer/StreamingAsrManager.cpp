/*
 * Runs live recognition. Buffers pushed by streamAudio are copied into an async input stream, and
 * a thread made by start resamples them and appends the samples to one buffer. Once enough audio
 * lies past the next centre, a window of left context, chunk and right context is cut out. The
 * AsrManager recognises it together with the tokens so far, and the update is published to the one
 * open update stream. Shared state sits behind mutex_ and recognizer calls behind
 * recognizerMutex_, while a reset epoch drops windows that a reset overtook.
 */
#include "speech/recognizer/StreamingAsrManager.h"

#include "speech/recognizer/ASRConstants.h"
#include "speech/recognizer/StreamingAsrError.h"

#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

namespace murmurik {

using parlane::platform::PcmBuffer;

namespace {

// Every position, window and buffer count in this file is in samples at this rate; receivedSeconds
// divides by it.
constexpr double sampleRate = 16000.0;
// Sample counts stay exact in doubles and far from overflowing positions.
constexpr double maxSamples = 0x1p53;

// Turns a config length into whole samples and drops any fraction: 0.5 s gives 8000 and 15 s gives
// 240000. With atLeastOne, 0.00003 s gives trunc(0.48) = 0 and throws. The test !(samples >= min)
// also rejects NaN, and a huge finite value becomes inf and fails the 2^53 bound, so the cast only
// sees values from min to 2^53.
std::int64_t samplesFor(double seconds, const char* name, bool atLeastOne)
{
    const double samples = std::trunc(seconds * sampleRate);
    if (!std::isfinite(seconds) || !(samples >= (atLeastOne ? 1.0 : 0.0)) || samples > maxSamples)
        throw StreamingAsrError::invalidConfiguration(
            fmt::format("{} must be a finite number of seconds{}", name,
                        atLeastOne ? " of at least one sample" : " that is not negative"));
    return static_cast<std::int64_t>(samples);
}

std::optional<PcmBuffer> copyOf(const PcmBuffer& buffer)
{
    // Copies the buffer, so the caller's buffer is no longer needed once streamAudio returns. If a
    // new buffer cannot be made, this returns nullopt and the audio is dropped.
    auto copy = PcmBuffer::make(buffer.format(), buffer.frameLength());
    if (!copy)
        return std::nullopt;
    copy->setFrameLength(buffer.frameLength());
    // Each plane holds frameLength × stride floats; the check below skips memcpy for a buffer of
    // zero frames.
    const std::size_t perPlane = std::size_t{buffer.frameLength()} * buffer.stride();
    for (std::uint32_t plane = 0; plane < buffer.planeCount(); ++plane)
        if (perPlane > 0)
            std::memcpy(copy->floatChannelData(plane), buffer.floatChannelData(plane), perPlane * sizeof(float));
    return copy;
}

// Characters as code points of the UTF-8 text.
std::size_t characterCount(const std::string& text)
{
    std::size_t count = 0;
    for (const unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

} // namespace

StreamingAsrManager::ModelSetLoader StreamingAsrManager::defaultModelSetLoader(parlane::platform::Library library)
{
    // The library is captured by value, so the loader outlives the argument. Each call runs the
    // download step for the default v3 cache folder and then loads the models from the folder it
    // returns.
    return [library = std::move(library)] {
        const auto folder = AsrModels::download(AsrModels::defaultCacheDirectory(library, AsrModelVersion::v3), false,
                                                AsrModelVersion::v3);
        return AsrModels::load(folder, std::nullopt, AsrModelVersion::v3);
    };
}

std::chrono::system_clock::time_point StreamingAsrManager::systemTime()
{
    return std::chrono::system_clock::now();
}

// An empty clock function falls back to systemTime, so clock_() can always be called.
// inputSequence_ needs a value in the initialiser list, and it is replaced below.
StreamingAsrManager::StreamingAsrManager(StreamingAsrConfig config, ModelSetLoader modelSetLoader, WallClock clock)
    : config_(config), modelSetLoader_(std::move(modelSetLoader)), clock_(clock ? std::move(clock) : systemTime),
      inputSequence_(AsyncStream<PcmBuffer>::makeStream().first)
{
    // Only these three lengths become sample counts. The other three values must only be finite,
    // and negatives are accepted.
    chunkSamples_ = samplesFor(config_.chunkSeconds, "chunkSeconds", true);
    leftSamples_ = samplesFor(config_.leftContextSeconds, "leftContextSeconds", false);
    rightSamples_ = samplesFor(config_.rightContextSeconds, "rightContextSeconds", false);
    if (!std::isfinite(config_.hypothesisChunkSeconds) || !std::isfinite(config_.minContextForConfirmation) ||
        !std::isfinite(config_.confirmationThreshold))
        throw StreamingAsrError::invalidConfiguration("every value must be finite");
    // The stream and its builder must come from one makeStream call, so that the yields in
    // streamAudio reach the loop's next().
    auto [stream, builder] = AsyncStream<PcmBuffer>::makeStream();
    inputSequence_ = std::move(stream);
    inputBuilder_ = builder;
    logger_.info("Initialized StreamingAsrManager with config: chunk=" + shortestDecimal(config_.chunkSeconds) +
                 "s left=" + shortestDecimal(config_.leftContextSeconds) +
                 "s right=" + shortestDecimal(config_.rightContextSeconds) + "s");
}

StreamingAsrManager::~StreamingAsrManager()
{
    // Input is ended and stop is requested first, so the loop can leave next(). The join comes
    // before the update stream is finished, so no window publishes after it. The continuation is
    // moved out under the lock and finished outside it.
    inputBuilder_.finish();
    stopSource_.request_stop();
    {
        std::lock_guard lock(taskMutex_);
        if (recognizerTask_.joinable())
            recognizerTask_.join();
    }
    std::optional<AsyncStream<StreamingTranscriptionUpdate>::Continuation> updates;
    {
        std::lock_guard lock(mutex_);
        updates = std::move(updateContinuation_);
        updateContinuation_.reset();
    }
    if (updates)
        updates->finish();
}

std::string StreamingAsrManager::volatileTranscript() const
{
    std::lock_guard lock(mutex_);
    return volatileTranscript_;
}

std::string StreamingAsrManager::confirmedTranscript() const
{
    std::lock_guard lock(mutex_);
    return confirmedTranscript_;
}

AudioSource StreamingAsrManager::source() const
{
    std::lock_guard lock(mutex_);
    return audioSource_;
}

// Absolute sample position of sampleBuffer_[0], counted from 0 since the last reset.
std::int64_t StreamingAsrManager::bufferStartIndex() const
{
    std::lock_guard lock(mutex_);
    return bufferStartIndex_;
}

std::size_t StreamingAsrManager::bufferedSampleCount() const
{
    std::lock_guard lock(mutex_);
    // The count still held, not the total received: trimBuffer drops samples that lie before the
    // next window's left context.
    return sampleBuffer_.size();
}

std::size_t StreamingAsrManager::peakBufferedSampleCount() const
{
    std::lock_guard lock(mutex_);
    return peakBufferedSamples_;
}

void StreamingAsrManager::start(AudioSource source)
{
    logger_.info("Starting streaming ASR engine for source: " + std::string(toString(source)) + "...");
    // The models load on the calling thread first, so a loader failure throws here and leaves the
    // manager unstarted.
    start(modelSetLoader_(), source);
}

// Callers must not hold mutex_, because recognizerMutex_ is never taken under it. The lock keeps
// priming out of any window's recognition.
void StreamingAsrManager::primeDecoderState(AsrManager& manager, AudioSource source)
{
    std::lock_guard lock(recognizerMutex_);
    manager.initializeDecoderState(manager.decoderState(source));
}

void StreamingAsrManager::start(const AsrModels& models, AudioSource source)
{
    {
        // started_ is claimed before the slow work, so a concurrent second start throws at once.
        // Any failure while making, initialising or priming the recognizer releases the claim and
        // rethrows.
        std::lock_guard lock(mutex_);
        // One input stream feeds one loop, ever.
        if (started_)
            throw StreamingAsrError::streamAlreadyExists(source);
        started_ = true;
    }
    try {
        logger_.info("Starting streaming ASR engine with pre-loaded models for source: " +
                     std::string(toString(source)) + "...");
        auto manager = std::make_shared<AsrManager>(arrays_, ASRConfig::defaultConfig());
        {
            std::lock_guard lock(mutex_);
            audioSource_ = source;
            // Published before initialize finishes; no window can use it yet, because the loop
            // thread is made only at the end of start.
            asrManager_ = manager;
        }
        {
            std::lock_guard lock(recognizerMutex_);
            manager->initialize(models);
        }
        primeDecoderState(*manager, source);
    } catch (...) {
        std::lock_guard lock(mutex_);
        started_ = false;
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        // Counters restart before the thread exists, so the first window gets an empty token
        // history.
        segmentIndex_ = 0;
        lastProcessedFrame_ = 0;
        accumulatedTokens_.clear();
        startTime_ = clock_();
    }
    try {
        std::lock_guard lock(taskMutex_);
        // The destructor joins this thread before any member is destroyed, so the captured this
        // stays valid for the loop's whole life.
        recognizerTask_ = std::thread([this, stop = stopSource_.get_token()] { runRecognitionLoop(stop); });
    } catch (const std::system_error& error) {
        // No thread for the loop (a thread limit): nothing reads the input yet, so a later start may.
        {
            std::lock_guard lock(mutex_);
            started_ = false;
        }
        const auto failure = StreamingAsrError::audioBufferProcessingFailed(error.what());
        logger_.error(std::string("Failed to start the recognition loop: ") + failure.what());
        throw failure;
    }
    logger_.info("Streaming ASR engine started successfully");
}

void StreamingAsrManager::streamAudio(const PcmBuffer& buffer)
{
    // Only the copy is queued. A buffer whose copy cannot be made is dropped without an error.
    if (auto copy = copyOf(buffer))
        inputBuilder_.yield(std::move(*copy));
}

AsyncStream<StreamingTranscriptionUpdate> StreamingAsrManager::transcriptionUpdates()
{
    // Replaces any earlier continuation, so an older stream stops receiving updates but is not
    // finished here.
    auto [stream, continuation] = AsyncStream<StreamingTranscriptionUpdate>::makeStream();
    {
        std::lock_guard lock(mutex_);
        updateContinuation_ = continuation;
    }
    // The callback holds only a weak pointer, so a stream that outlives the manager does not keep
    // it alive. If the manager is not owned by a shared_ptr, weak_from_this is empty and the
    // callback does nothing.
    continuation.setOnTermination([weak = weak_from_this(), id = continuation.id()] {
        if (const auto self = weak.lock())
            self->clearUpdateContinuation(id);
    });
    return std::move(stream);
}

// Only the stream that ended lets go of the producer: an earlier stream that goes away
// must not cut off the one read after it.
void StreamingAsrManager::clearUpdateContinuation(const void* stream)
{
    std::lock_guard lock(mutex_);
    if (updateContinuation_ && updateContinuation_->id() == stream)
        updateContinuation_.reset();
}

// Stop is not requested, so the loop reads every queued buffer and flushes the tail before the
// join returns. The final text is decoded from all accumulated tokens in one call. Only when there
// are none is it the confirmed text followed by the volatile text, joined without a separator.
std::string StreamingAsrManager::finish()
{
    logger_.info("Finishing streaming ASR...");
    inputBuilder_.finish();
    {
        std::lock_guard lock(taskMutex_);
        if (recognizerTask_.joinable())
            recognizerTask_.join();
    }
    std::shared_ptr<AsrManager> manager;
    std::vector<int> tokens;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
        tokens = accumulatedTokens_;
        text = confirmedTranscript_ + volatileTranscript_;
    }
    if (manager && !tokens.empty()) {
        std::lock_guard lock(recognizerMutex_);
        text = manager->convertTokensToText(tokens, {}).first;
    }
    logger_.info("Final transcription: " + std::to_string(characterCount(text)) + " characters");
    return text;
}

void StreamingAsrManager::reset()
{
    std::shared_ptr<AsrManager> manager;
    AudioSource source;
    {
        std::lock_guard lock(mutex_);
        volatileTranscript_.clear();
        confirmedTranscript_.clear();
        // A bumped epoch makes any window being recognised drop its result, and the cleared
        // positions restart windowing at sample 0.
        ++resetEpoch_;
        processedChunks_ = 0;
        startTime_ = clock_();
        sampleBuffer_.clear();
        bufferStartIndex_ = 0;
        nextWindowCenterStart_ = 0;
        manager = asrManager_;
        source = audioSource_;
    }
    // Primed after mutex_ is let go, because recognizerMutex_ must not be taken under it.
    if (manager)
        primeDecoderState(*manager, source);
    {
        std::lock_guard lock(mutex_);
        segmentIndex_ = 0;
        lastProcessedFrame_ = 0;
        accumulatedTokens_.clear();
    }
    logger_.info("StreamingAsrManager reset for source: " + std::string(toString(source)));
}

// Unlike the destructor, this does not join the loop and does not clear updateContinuation_. It
// finishes a copy of the continuation outside the lock.
void StreamingAsrManager::cancel()
{
    inputBuilder_.finish();
    stopSource_.request_stop();
    std::optional<AsyncStream<StreamingTranscriptionUpdate>::Continuation> updates;
    {
        std::lock_guard lock(mutex_);
        updates = updateContinuation_;
    }
    if (updates)
        updates->finish();
    logger_.info("StreamingAsrManager cancelled");
}

void StreamingAsrManager::runRecognitionLoop(std::stop_token stop)
{
    logger_.info("Recognition task started, waiting for audio...");
    // A buffer that fails to resample is logged, passed to recovery and skipped, and the loop goes
    // on. When next() yields nothing, the remaining audio is recognised in shorter windows.
    while (auto buffer = inputSequence_.next(stop)) {
        std::vector<float> samples;
        try {
            samples = audioConverter_.resampleBuffer(*buffer);
        } catch (const std::exception& conversion) {
            const auto error = StreamingAsrError::audioBufferProcessingFailed(conversion.what());
            logger_.error(std::string("Audio buffer processing error: ") + error.what());
            attemptErrorRecovery(error);
            continue;
        }
        appendSamplesAndProcess(samples);
    }
    flushRemainingAudio();
    logger_.info("Recognition task completed");
}

// With the defaults (chunk 240000, left 160000, right 32000), the first window needs 272000
// samples and covers [0, 272000). The centre then moves to 240000 and the buffer is trimmed to
// start at 80000. The second window waits for 512000 samples and covers [80000, 512000), so
// neighbouring windows overlap by left plus right context.
void StreamingAsrManager::appendSamplesAndProcess(const std::vector<float>& samples)
{
    std::unique_lock lock(mutex_);
    sampleBuffer_.insert(sampleBuffer_.end(), samples.begin(), samples.end());
    peakBufferedSamples_ = std::max(peakBufferedSamples_, sampleBuffer_.size());
    while (true) {
        // A window is cut only once all of its right context has arrived.
        const auto windowEnd = nextWindowCenterStart_ + chunkSamples_ + rightSamples_;
        if (bufferStartIndex_ + std::ssize(sampleBuffer_) < windowEnd)
            return;
        const auto windowStart = std::max<std::int64_t>(0, nextWindowCenterStart_ - leftSamples_);
        const auto from = std::max<std::int64_t>(0, windowStart - bufferStartIndex_);
        const auto to = windowEnd - bufferStartIndex_;
        if (from >= to)
            return;
        consumeWindow(lock, from, to, windowStart, chunkSamples_);
    }
}

void StreamingAsrManager::consumeWindow(std::unique_lock<std::mutex>& lock, std::int64_t from, std::int64_t to,
                                        std::int64_t windowStart, std::int64_t advance)
{
    // The slice is copied so that mutex_ can be let go during recognition. The epoch is read in
    // the same locked step, so both describe the same audio.
    std::vector<float> window(sampleBuffer_.begin() + from, sampleBuffer_.begin() + to);
    const auto epoch = resetEpoch_;
    lock.unlock();
    auto publication = processWindow(window, windowStart, epoch);
    lock.lock();
    // A reset while the window was recognised started the positions again from 0.
    if (epoch != resetEpoch_)
        return;
    // The centre moves on even when processWindow returned nothing (no recognizer or a model
    // failure), so a failed window is skipped, not retried.
    nextWindowCenterStart_ += advance;
    trimBuffer();
    // Published once the window's audio is consumed, so a reader sees the positions after it.
    lock.unlock();
    publish(std::move(publication));
    lock.lock();
}

void StreamingAsrManager::trimBuffer()
{
    // Keeps only the samples from leftSamples_ before the next centre onward, since no later
    // window reads earlier ones. For example, a centre of 240000 with a left context of 160000
    // keeps samples from 80000.
    const auto keepFrom = std::max<std::int64_t>(0, nextWindowCenterStart_ - leftSamples_);
    const auto drop = keepFrom - bufferStartIndex_;
    if (drop > 0 && drop <= std::ssize(sampleBuffer_)) {
        sampleBuffer_.erase(sampleBuffer_.begin(), sampleBuffer_.begin() + drop);
        bufferStartIndex_ += drop;
    }
}

// Runs after the input ends. Each remaining window has no right context, and its centre is at most
// chunkSamples_ and advances by exactly what it covered. For example, with the defaults and 300000
// samples received, the second window takes min(60000, 240000) = 60000 and covers [80000, 300000),
// which ends the loop.
void StreamingAsrManager::flushRemainingAudio()
{
    std::unique_lock lock(mutex_);
    while (nextWindowCenterStart_ < bufferStartIndex_ + std::ssize(sampleBuffer_)) {
        const auto total = bufferStartIndex_ + std::ssize(sampleBuffer_);
        const auto take = std::min(total - nextWindowCenterStart_, chunkSamples_);
        const auto windowStart = std::max<std::int64_t>(0, nextWindowCenterStart_ - leftSamples_);
        const auto from = std::max<std::int64_t>(0, windowStart - bufferStartIndex_);
        const auto to = nextWindowCenterStart_ + take - bufferStartIndex_;
        if (from >= to)
            return;
        consumeWindow(lock, from, to, windowStart, take);
    }
}

// All audio received since the last reset, trimmed samples included; callers hold mutex_.
double StreamingAsrManager::receivedSeconds() const
{
    return static_cast<double>(bufferStartIndex_ + std::ssize(sampleBuffer_)) / sampleRate;
}

std::optional<StreamingAsrManager::Publication> StreamingAsrManager::processWindow(const std::vector<float>& window,
                                                                                   std::int64_t windowStartSample,
                                                                                   std::uint64_t epoch)
{
    // Recognizer, token history and source are snapshotted under mutex_, and the model then runs
    // under recognizerMutex_ alone. The epoch is checked again before recognition and before the
    // result is merged, so a reset at any point drops the window.
    std::shared_ptr<AsrManager> manager;
    std::vector<int> previousTokens;
    AudioSource source;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
        previousTokens = accumulatedTokens_;
        source = audioSource_;
    }
    if (!manager)
        return std::nullopt;
    const auto startTime = std::chrono::steady_clock::now();

    AsrManager::StreamingChunkResult chunk;
    ASRResult result;
    std::optional<StreamingAsrError> failure;
    {
        std::lock_guard lock(recognizerMutex_);
        {
            // A reset that came first has primed the decoder state for new audio: this window is not run on it.
            std::lock_guard stateLock(mutex_);
            if (epoch != resetEpoch_)
                return std::nullopt;
        }
        try {
            chunk = manager->transcribeStreamingChunk(window, source, previousTokens);
            // Shifts window-relative timestamps to stream positions in encoder frames. The integer
            // division rounds down a window start that is not a whole frame.
            const auto offset = windowStartSample / ASRConstants::samplesPerEncoderFrame;
            if (offset != 0)
                for (auto& timestamp : chunk.timestamps)
                    timestamp += offset;
            // startTime was taken before waiting for recognizerMutex_, so the processing time also
            // counts that wait.
            result = manager->buildResult(chunk.tokens, chunk.timestamps, chunk.confidences, {}, std::ssize(window),
                                          startTime);
        } catch (const std::exception& error) {
            failure = StreamingAsrError::modelProcessingFailed(error.what());
        }
    }
    // Recovery runs after recognizerMutex_ is released, because resetting the decoder takes that
    // lock again.
    if (failure) {
        logger_.error(std::string("Model processing error: ") + failure->what());
        attemptErrorRecovery(*failure);
        return std::nullopt;
    }

    Publication publication;
    auto& update = publication.update;
    {
        std::lock_guard lock(mutex_);
        if (epoch != resetEpoch_)
            return std::nullopt;
        // The tokens build up across windows; the next window receives them as history, and finish
        // decodes them all for the final text.
        accumulatedTokens_.insert(accumulatedTokens_.end(), chunk.tokens.begin(), chunk.tokens.end());
        if (!chunk.timestamps.empty())
            lastProcessedFrame_ = std::max(lastProcessedFrame_, std::ranges::max(chunk.timestamps));
        ++segmentIndex_;
        ++processedChunks_;
        logger_.debug(
            fmt::format("Chunk {}: '{}', time: {:.3f}s)", processedChunks_, result.text, result.processingTime));
        updateTranscriptState(result);
        update.text = result.text;
        // Same rule as updateTranscriptState, with the threshold compared as a float. For example,
        // with the defaults (10 s, 0.85), the first window arrives at 17 s received, and a
        // confidence of 0.9 confirms it.
        update.isConfirmed = config_.minContextForConfirmation <= receivedSeconds() &&
            static_cast<float>(config_.confirmationThreshold) <= result.confidence;
        update.confidence = result.confidence;
        update.timestamp = clock_();
        update.tokenIds = chunk.tokens;
        update.tokenTimings = result.tokenTimings.value_or(std::vector<TokenTiming>{});
        // Copied so that publish can yield after mutex_ is let go, to the stream that was open
        // when the window finished.
        publication.stream = updateContinuation_;
    }
    return publication;
}

void StreamingAsrManager::publish(std::optional<Publication> publication)
{
    if (publication && publication->stream)
        publication->stream->yield(std::move(publication->update));
}

// On confirmation, the previous volatile text joins the confirmed text with one space, and this
// window's text becomes the new volatile. Otherwise, the volatile text is only replaced. For
// example, windows "A" (low confidence) then "B" (confirmed) leave "A" confirmed and "B" volatile,
// so the latest text waits for a later window.
void StreamingAsrManager::updateTranscriptState(const ASRResult& result)
{
    const double total = receivedSeconds();
    const auto confidence = shortestDecimal(result.confidence);
    if (static_cast<float>(config_.confirmationThreshold) <= result.confidence &&
        config_.minContextForConfirmation <= total) {
        if (!volatileTranscript_.empty())
            confirmedTranscript_ =
                confirmedTranscript_.empty() ? volatileTranscript_ : confirmedTranscript_ + " " + volatileTranscript_;
        volatileTranscript_ = result.text;
        logger_.debug(fmt::format("CONFIRMED ({}, {:.1f}s context): promoted to confirmed; new volatile '{}'",
                                  confidence, total, result.text));
    } else {
        volatileTranscript_ = result.text;
        const auto reason = total < config_.minContextForConfirmation
            ? fmt::format("insufficient context ({:.1f}s)", total)
            : std::string("low confidence");
        logger_.debug(fmt::format("VOLATILE ({}): {} - updated volatile '{}'", confidence, reason, result.text));
    }
}

// Only a model processing failure, or an error that is not a StreamingAsrError, resets the
// decoder; every other kind is only logged.
void StreamingAsrManager::attemptErrorRecovery(const std::exception& error)
{
    logger_.warning(std::string("Attempting error recovery for: ") + error.what());
    const auto* streaming = dynamic_cast<const StreamingAsrError*>(&error);
    if (!streaming) {
        resetDecoderForRecovery();
        return;
    }
    switch (streaming->kind()) {
    case StreamingAsrError::Kind::streamAlreadyExists:
        logger_.error("Stream already exists - cannot recover automatically");
        break;
    case StreamingAsrError::Kind::audioBufferProcessingFailed:
        logger_.info("Recovering from audio buffer error");
        break;
    case StreamingAsrError::Kind::audioConversionFailed: logger_.info("Recovering from audio conversion error"); break;
    case StreamingAsrError::Kind::modelProcessingFailed:
        logger_.info("Recovering from model processing error - resetting decoder state");
        resetDecoderForRecovery();
        break;
    case StreamingAsrError::Kind::invalidConfiguration:
        logger_.error("Configuration error cannot be recovered automatically");
        break;
    case StreamingAsrError::Kind::modelsNotLoaded:
        logger_.error("Models not loaded - cannot recover automatically");
        break;
    case StreamingAsrError::Kind::bufferOverflow: logger_.info("Buffer overflow handled automatically"); break;
    }
}

// First tries to prime the current decoder. If that throws, it loads the models again and swaps in
// a new recognizer that shares arrays_, which is initialised outside recognizerMutex_ because
// nothing else sees it yet. If this second attempt fails too, the old recognizer stays in place.
void StreamingAsrManager::resetDecoderForRecovery()
{
    std::shared_ptr<AsrManager> manager;
    AudioSource source;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
        source = audioSource_;
    }
    if (!manager)
        return;
    try {
        primeDecoderState(*manager, source);
        logger_.info("Successfully reset decoder state during error recovery");
        return;
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to reset decoder state during recovery: ") + error.what());
    }
    try {
        const auto models = modelSetLoader_();
        auto fresh = std::make_shared<AsrManager>(arrays_, ASRConfig::defaultConfig());
        fresh->initialize(models);
        {
            std::lock_guard lock(mutex_);
            asrManager_ = fresh;
        }
        logger_.info("Successfully reinitialized ASR manager during error recovery");
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to reinitialize ASR manager during recovery: ") + error.what());
    }
}

} // namespace murmurik
