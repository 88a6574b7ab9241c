#pragma once
// Live recognition: pushed audio buffers of any format become 16 kHz samples, cut into
// windows of a centre chunk with left and right context; each window is recognised on
// the decoder state of one source, carried from window to window. Keeps a confirmed
// text that only grows and a volatile latest hypothesis, and publishes every window.
//
// A serialised object: its state sits behind one mutex and the recognition loop runs on
// a thread of its own; calls into the recognizer take a second lock, so streamAudio, the
// reads, reset, cancel and finish run between windows. Make it with std::make_shared so
// that an update stream that goes away can let go of the manager's producer.
#include "platform/audio/PcmBuffer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/AsyncStream.h"
#include "speech/recognizer/ASRResult.h"
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/AsrModels.h"
#include "speech/recognizer/AudioConverter.h"
#include "speech/recognizer/MLArrayCache.h"
#include "speech/recognizer/StreamingAsrConfig.h"
#include "speech/recognizer/StreamingTranscriptionUpdate.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace murmurik {

class StreamingAsrManager : public std::enable_shared_from_this<StreamingAsrManager> {
public:
    // Makes the model set present and loads it.
    using ModelSetLoader = std::function<AsrModels()>;
    // The v3 set of the default folder below `library`.
    static ModelSetLoader defaultModelSetLoader(parlane::platform::Library library);
    // The wall clock that dates the start and every update; the manager keeps the one it was made with, and its
    // recognition thread reads it. (Processing times are measured on the steady clock: they are real work.)
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    static std::chrono::system_clock::time_point systemTime();

    // Throws StreamingAsrError::invalidConfiguration for values that are not finite, negative
    // contexts, a chunk under one sample, or sample counts beyond 2^53.
    StreamingAsrManager(StreamingAsrConfig config, ModelSetLoader modelSetLoader, WallClock clock = systemTime);
    // Ends the input and the update stream, and waits for the recognition loop.
    ~StreamingAsrManager();
    StreamingAsrManager(const StreamingAsrManager&) = delete;
    StreamingAsrManager& operator=(const StreamingAsrManager&) = delete;

    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    AudioSource source() const;
    const StreamingAsrConfig& config() const { return config_; }

    // Loads the model set, then as start(models, source).
    void start(AudioSource source = AudioSource::microphone);
    // Starts the recognition loop; a manager starts once (a second start throws streamAlreadyExists). A loop
    // that cannot get a thread (a thread limit) throws audioBufferProcessingFailed, and a later start may try again.
    void start(const AsrModels& models, AudioSource source = AudioSource::microphone);
    // Never waits and never fails; a buffer pushed after the input ended is dropped.
    void streamAudio(const parlane::platform::PcmBuffer& buffer);
    // A new update stream; only the stream read last receives updates.
    AsyncStream<StreamingTranscriptionUpdate> transcriptionUpdates();
    // Ends the input, waits for recognition to end and returns the final text.
    std::string finish();
    // Clears texts, samples and counters and primes the decoder state again.
    void reset();
    // Ends the input, stops the loop and ends the open update stream, without waiting.
    void cancel();

    // Samples held for the windows still to come, and the most ever held.
    std::int64_t bufferStartIndex() const;
    std::size_t bufferedSampleCount() const;
    std::size_t peakBufferedSampleCount() const;

private:
    void runRecognitionLoop(std::stop_token stop);
    void appendSamplesAndProcess(const std::vector<float>& samples);
    void flushRemainingAudio();
    struct Publication {
        StreamingTranscriptionUpdate update;
        std::optional<AsyncStream<StreamingTranscriptionUpdate>::Continuation> stream;
    };
    // Recognises one window; the update it makes is published by the caller.
    // Results of a window that a reset overtook (its `epoch` is no longer current) are dropped.
    std::optional<Publication> processWindow(const std::vector<float>& window, std::int64_t windowStartSample,
                                             std::uint64_t epoch);
    static void publish(std::optional<Publication> publication);
    // With the state lock held.
    void updateTranscriptState(const ASRResult& result);
    // Recognises buffered samples [from, to) as the window at `windowStart`, then moves the next centre on
    // by `advance` and trims; `lock` (on mutex_) is let go while the window is recognised and published.
    void consumeWindow(std::unique_lock<std::mutex>& lock, std::int64_t from, std::int64_t to, std::int64_t windowStart,
                       std::int64_t advance);
    void trimBuffer();
    void attemptErrorRecovery(const std::exception& error);
    void resetDecoderForRecovery();
    void clearUpdateContinuation(const void* stream);
    void primeDecoderState(AsrManager& manager, AudioSource source);
    double receivedSeconds() const;

    AppLogger logger_{"StreamingASR"};
    AudioConverter audioConverter_;
    StreamingAsrConfig config_;
    std::int64_t chunkSamples_ = 0;
    std::int64_t leftSamples_ = 0;
    std::int64_t rightSamples_ = 0;
    ModelSetLoader modelSetLoader_;
    const WallClock clock_;
    // The input arrays of the recognizers it makes, the first and any made again after a failure.
    const std::shared_ptr<MLArrayCache> arrays_ = std::make_shared<MLArrayCache>();
    AsyncStream<parlane::platform::PcmBuffer> inputSequence_;
    AsyncStream<parlane::platform::PcmBuffer>::Continuation inputBuilder_;

    mutable std::mutex mutex_;
    std::optional<AsyncStream<StreamingTranscriptionUpdate>::Continuation> updateContinuation_;
    std::shared_ptr<AsrManager> asrManager_;
    AudioSource audioSource_ = AudioSource::microphone;
    int segmentIndex_ = 0;
    std::int64_t lastProcessedFrame_ = 0;
    std::vector<int> accumulatedTokens_;
    std::vector<float> sampleBuffer_;
    std::size_t peakBufferedSamples_ = 0;
    std::int64_t bufferStartIndex_ = 0;
    std::int64_t nextWindowCenterStart_ = 0;
    std::string volatileTranscript_;
    std::string confirmedTranscript_;
    std::optional<std::chrono::system_clock::time_point> startTime_;
    int processedChunks_ = 0;
    // Counts resets; a window recognised across one belongs to audio the reset discarded.
    std::uint64_t resetEpoch_ = 0;
    bool started_ = false;

    // Serialises every call into the recognizer; never taken while mutex_ is held.
    std::mutex recognizerMutex_;
    std::stop_source stopSource_;
    std::mutex taskMutex_;
    std::thread recognizerTask_;
};

} // namespace murmurik
