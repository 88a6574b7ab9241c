#pragma once

#include "platform/audio/PcmBuffer.h"
#include "speech/recognizer/AudioConverter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace murmurik {

enum class AudioStreamChunkingStrategy {
    useFixedSkip,  // chunk starts a fixed hop apart, from the front of the buffer
    useMostRecent, // each chunk is the newest samples
};

enum class AudioStreamStartupStrategy { startSilent, rampUpChunkSize, waitForFullChunk };

class AudioStreamError : public std::runtime_error {
public:
    enum class Kind { bufferTooSmall, invalidChunkSkip, invalidChunkDuration };
    explicit AudioStreamError(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const AudioStreamError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// Cuts a pushed stream of mono samples into fixed-length, possibly overlapping chunks,
// each with its stream time. Samples are placed by their time stamps (gaps filled with
// silence, overlaps overwritten) in one buffer allocated at creation.
class AudioStream {
public:
    using Chunk = std::pair<std::vector<float>, double>;
    using Receiver = std::function<void(std::vector<float> chunk, double time)>;

    // Throws AudioStreamError for a chunk under one sample, a hop outside 1 sample..the
    // chunk, or a buffer smaller than a chunk. The hop defaults to the chunk duration, the
    // buffer to chunk plus hop.
    AudioStream(double chunkDuration, std::optional<double> chunkSkip = std::nullopt, double streamStartTime = 0,
                AudioStreamChunkingStrategy chunkingStrategy = AudioStreamChunkingStrategy::useFixedSkip,
                AudioStreamStartupStrategy startupStrategy = AudioStreamStartupStrategy::waitForFullChunk,
                double sampleRate = 16000, std::optional<double> bufferCapacitySeconds = std::nullopt);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Every complete chunk goes to the bound receiver on the writing thread; a receiver may
    // throw, which stops delivery and reaches the writer.
    void bind(Receiver receiver);
    // For receivers of another collection of floats, built from each chunk.
    template <typename Collection>
    void bind(std::function<void(Collection, double)> receiver)
    {
        bind([receiver = std::move(receiver)](std::vector<float> chunk, double time) {
            receiver(Collection(chunk.begin(), chunk.end()), time);
        });
    }
    // Chunks go through a queue to one delivery thread of this binding: in order, one at a
    // time, and the writer never waits for the receiver. An error of the receiver is logged and
    // delivery goes on. Binding again or unbinding stops queueing to it; what it already holds
    // is still delivered. The stream's destructor waits for every such thread, so the receiver
    // must not destroy the stream. Throws std::system_error when the thread cannot be started (a
    // thread limit); the binding before stays.
    void bindDetached(Receiver receiver);
    void unbind();

    // Pushes samples; `time` is the stream time just after the last of them. Delivers every
    // chunk that becomes complete.
    void write(std::span<const float> samples, std::optional<double> time = std::nullopt);
    // A buffer is first converted to the stream's rate, mono (conversion errors change nothing).
    void write(const parlane::platform::PcmBuffer& buffer, std::optional<double> time = std::nullopt);

    // Takes the next chunk when one is ready (for use without a receiver).
    std::optional<Chunk> readChunk();
    template <typename Collection, typename F>
    auto withNextChunk(F&& body) -> std::optional<decltype(body(std::declval<Collection>(), 0.0))>
    {
        auto chunk = readChunk();
        if (!chunk)
            return std::nullopt;
        return body(Collection(chunk->first.begin(), chunk->first.end()), chunk->second);
    }

    bool hasNewChunk() const;
    double sampleRate() const { return sampleRate_; }
    double chunkDuration() const { return chunkDuration_; }
    double chunkSkip() const { return chunkSkip_; }
    int64_t chunkSize() const { return chunkSize_; }
    int64_t skipSize() const { return skipSize_; }
    AudioStreamChunkingStrategy chunkingStrategy() const { return chunkingStrategy_; }
    double overlapDuration() const { return chunkDuration_ - chunkSkip_; }
    int64_t overlapSampleCount() const { return chunkSize_ - skipSize_; }
    // Stream time of the oldest held sample, and how many samples are held.
    double bufferStartTime() const;
    int64_t writeIndex() const;

private:
    class DetachedDelivery;

    void replaceReceiver(Receiver receiver, std::shared_ptr<DetachedDelivery> delivery);
    void place(std::span<const float> samples, std::optional<double> time);
    void append(const float* samples, int64_t count, int64_t reserve);
    void shiftLeft(int64_t count);
    std::optional<Chunk> extract();

    const double sampleRate_;
    const double chunkDuration_;
    const double chunkSkip_;
    const int64_t chunkSize_;
    const int64_t skipSize_;
    const AudioStreamChunkingStrategy chunkingStrategy_;
    const AudioConverter converter_;

    mutable std::shared_mutex mutex_; // guards everything below
    int64_t writeIndex_ = 0;
    Receiver callback_;
    int64_t temporaryChunkSize_ = 0;
    double bufferStartTime_ = 0;
    std::vector<float> buffer_;
    // The deliveries of detached bindings whose threads may still run, the current one last. One that has
    // ended is let go at the next bind; the destructor joins the rest.
    std::vector<std::shared_ptr<DetachedDelivery>> deliveries_;
};

} // namespace murmurik
