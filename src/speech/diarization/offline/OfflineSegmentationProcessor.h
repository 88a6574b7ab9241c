#pragma once
// The first stage of offline diarization: cuts the recording into overlapping windows,
// runs the segmentation model on up to 32 windows per call and decodes every frame into
// powerset log-probabilities and the activity of three local speakers. Each decoded
// window is one chunk, handed to an optional handler as soon as it is ready; all chunks
// come back together. A processor serves one run at a time.
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/common/Signposter.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/SegmentationChunk.h"
#include "speech/diarization/offline/SegmentationOutput.h"
#include "speech/recognizer/StreamingAudioSampleSource.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace murmurik {

class OfflineSegmentationProcessor {
public:
    static constexpr std::int64_t speakerCount = 3;
    static constexpr std::int64_t maxBatchWindows = 32;
    static constexpr std::array<float, 9> winningThresholds{0.5f,  0.7f,  0.8f,   0.9f,  0.95f,
                                                            0.98f, 0.99f, 0.995f, 0.999f};

    // Answers true to be called no more in this run (segmentation goes on).
    using ChunkHandler = std::function<bool(const SegmentationChunk&)>;
    // [local speaker][class]: 1 where the class includes the speaker.
    using Membership = std::array<std::array<float, 8>, speakerCount>;

    OfflineSegmentationProcessor();

    const AppLogger& logger() const { return logger_; }
    const Signposter& signposter() const { return signposter_; }
    ANEMemoryOptimizer& memoryOptimizer() const { return *memoryOptimizer_; }
    // Entry c: the local speakers active in powerset class c.
    static const std::vector<std::vector<std::int64_t>>& powerset();
    static Membership membership();

    // noSpeechDetected for an empty source; the model's, the source's or the pool's failure
    // unchanged; CancellationError after the warm-up, before each model call and after each
    // batch once `stop` is requested.
    SegmentationOutput segment(const StreamingAudioSampleSource& audioSource, const MLModel& model,
                               const OfflineDiarizerConfig& config, const ChunkHandler& chunkHandler = {},
                               std::stop_token stop = {}) const;

    // What the frames of a run add up to, for its closing lines.
    struct Statistics {
        std::array<std::int64_t, 8> classCounts{};
        std::array<float, 8> classSums{};
        std::int64_t speechFrames = 0;
        std::int64_t winningCount = 0;
        double winningSum = 0;
        double emptyClassSum = 0;
        float winningMin = 1.0f;
        float winningMax = 0.0f;
        std::array<std::int64_t, 9> distribution{};
        std::chrono::steady_clock::duration prepare{};
        std::chrono::steady_clock::duration prediction{};
        std::int64_t windowsPrepared = 0;

        void log(const AppLogger& logger, std::int64_t frames, std::int64_t windows, double frameDuration) const;
    };
    struct DecodedWindow {
        FrameRows logProbs;
        FrameRows speakerWeights;
        // Per local speaker, the frames whose activity reaches the onset.
        std::array<std::int64_t, speakerCount> speechFrameCounts{};
    };
    // One window's scores ([frame][class], row-major) decoded into log-probabilities and activities.
    static DecodedWindow decodeWindow(std::span<const float> scores, std::int64_t frames, std::int64_t classes,
                                      float onset, Statistics& stats);

    // One model call on a zero window.
    void warmUp(const MLModel& model, std::int64_t samplesPerWindow) const;
    // max + ln(sum(exp(x - max))); -infinity when empty.
    static float logSumExp(std::span<const float> values);
    // The membership matrix times 8 class probabilities, one value per local speaker.
    static std::vector<float> speakerActivities(std::span<const float> classProbabilities, const Membership& mask);

    // Fills a window buffer from sample `start`, zero-padded past the end.
    static void readWindow(const StreamingAudioSampleSource& source, std::int64_t start, std::span<float> window);
    // Moves the buffer on by `step` samples: the overlap slides to the front and only the new
    // samples are read.
    static void slideWindow(const StreamingAudioSampleSource& source, std::int64_t start, std::int64_t step,
                            std::span<float> window);

private:
    AppLogger logger_;
    Signposter signposter_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

} // namespace murmurik
