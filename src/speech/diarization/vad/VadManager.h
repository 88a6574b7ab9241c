#pragma once
// The voice-activity detector: one Silero model run over 16 kHz mono audio in chunks of 4096 samples, each
// preceded by the last 64 samples of the chunk before, with the model's recurrent state carried from chunk to
// chunk. Blocking calls; one mutex guards the model and the pooled input arrays, taken once per chunk, so calls
// from several threads interleave between chunks.
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/diarization/DiarizationModelLoader.h"
#include "speech/diarization/vad/VadConfig.h"
#include "speech/diarization/vad/VadResult.h"
#include "speech/diarization/vad/VadSegment.h"
#include "speech/diarization/vad/VadSegmentationConfig.h"
#include "speech/diarization/vad/VadStreamResult.h"
#include "speech/recognizer/AudioConverter.h"

#include "platform/audio/PcmBuffer.h"
#include "platform/files/Library.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace murmurik {

class VadManager {
public:
    static constexpr int chunkSize = 4096;
    static constexpr int sampleRate = 16000;

    // Wraps a model the caller has loaded; without one every chunk fails with notInitialized.
    explicit VadManager(VadConfig config = VadConfig::defaultConfig(), MLModel vadModel = {});
    // Load the model below the base directory `modelDirectory` (defaultBaseDirectory() is the usual one); the
    // loader's error is thrown and no manager exists.
    static std::unique_ptr<VadManager> make(VadConfig config, const std::filesystem::path& modelDirectory,
                                            const DiarizationModelLoader& loader = {}, std::stop_token stop = {});

    VadManager(const VadManager&) = delete;
    VadManager& operator=(const VadManager&) = delete;

    bool isAvailable() const;
    const VadConfig& currentConfig() const { return config_; }

    // Fetches (if needed) and loads the model from <base>/Models, replacing the one held; a failure keeps it.
    void loadModel(const std::filesystem::path& baseDirectory, const DiarizationModelLoader& loader = {},
                   std::stop_token stop = {});
    // Application Support/Murmurik below `library`; creates nothing.
    static std::filesystem::path defaultBaseDirectory(const parlane::platform::Library& library);

    // One chunk, brought to 4096 samples (cut, or extended with its last sample), after the state's context.
    VadResult processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState = std::nullopt);
    // One result per 4096 samples (the last chunk may be shorter), state carried over; all or nothing.
    std::vector<VadResult> processAudio(std::span<const float> samples);
    std::vector<VadResult> process(std::span<const float> samples) { return processAudio(samples); }
    // Channel 0 as it is when the buffer is in the target format, else converted.
    std::vector<VadResult> process(const parlane::platform::PcmBuffer& buffer);
    // Reads and converts the whole file.
    std::vector<VadResult> process(const std::filesystem::path& file);

    // Speech segmentation of a whole recording: processAudio, then the step below.
    std::vector<VadSegment> segmentSpeech(std::span<const float> samples,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig());
    // Never fails.
    std::vector<VadSegment> segmentSpeech(
        const std::vector<VadResult>& results, std::int64_t totalSamples,
        const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig()) const;
    // The samples of each segment.
    std::vector<std::vector<float>> segmentSpeechAudio(
        std::span<const float> samples, const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig());
    // A silence inside speech that may serve as a split point at the maximum length.
    struct CandidateSilence {
        std::int64_t start = 0;
        std::int64_t duration = 0;
        float minProbability = 1.0f;
    };
    // Half-open sample ranges of speech from the probabilities of consecutive 4096-sample chunks, padded and
    // clamped to the total; `threshold` is the speech threshold T.
    static std::vector<std::pair<std::int64_t, std::int64_t>> speechSampleRanges(std::span<const float> probabilities,
                                                                                 std::int64_t totalSamples,
                                                                                 const VadSegmentationConfig& config,
                                                                                 float threshold);
    // The manager's threshold, or negativeThreshold + offset (at most 1) when a negative threshold is set.
    float speechThreshold(const VadSegmentationConfig& config) const;
    // Seconds as 16 kHz samples, truncated: NaN gives 0, values past the 64-bit range saturate.
    static std::int64_t samplesFor(double seconds);

    // Streaming voice activity: the manager keeps nothing per stream; the caller's state is left as it was.
    // A chunk longer than 4096 samples is scored on its first 4096 but counts whole.
    static VadStreamState makeStreamState() { return {}; }
    VadStreamResult processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig(),
                                          bool returnSeconds = false, int timeResolution = 1);

    // The output of exactly one of the names, else the first whose lower-cased name contains one lower-cased.
    static MLMultiArray findOutputArray(const MLFeatureProvider& outputs, const std::vector<std::string>& names);
    // min(values, count - offset) floats into a float32 array from the element offset; nothing for other types.
    static void copyFloats(std::span<const float> values, const MLMultiArray& array, std::int64_t offset);
    static std::shared_ptr<MLDictionaryFeatureProvider> makeDictionaryFeatureProvider(
        MLDictionaryFeatureProvider::Features features);

private:
    struct Inference {
        float probability = 0;
        std::vector<float> hiddenState;
        std::vector<float> cellState;
    };
    // Under mutex_.
    Inference runInference(std::span<const float> chunk, std::span<const float> hiddenState,
                           std::span<const float> cellState, std::span<const float> context, const MLModel& model);
    std::vector<float> samplesOf(const parlane::platform::PcmBuffer& buffer) const;

    AppLogger logger_{"VadManager"};
    VadConfig config_;
    AudioConverter audioConverter_;
    ANEMemoryOptimizer memoryOptimizer_;
    mutable std::mutex mutex_;
    MLModel vadModel_;
};

} // namespace murmurik
