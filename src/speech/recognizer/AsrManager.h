#pragma once
// The batch recognizer: holds one loaded Parakeet model set and turns a recording
// (a file, a PCM buffer or samples at 16 kHz) into an ASRResult. Calls block; the
// manager has no lock of its own, so its callers must not overlap calls on it.
#include "platform/audio/PcmBuffer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/recognizer/ASRConfig.h"
#include "speech/recognizer/ASRResult.h"
#include "speech/recognizer/AsrModels.h"
#include "speech/recognizer/AudioConverter.h"
#include "speech/recognizer/AudioSource.h"
#include "speech/recognizer/PerformanceMonitor.h"
#include "speech/recognizer/TdtDecoderState.h"
#include "speech/recognizer/TdtHypothesis.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace murmurik {

class MLArrayCache;

class AsrManager {
public:
    static constexpr std::int64_t minimumSamples = 16000;
    static constexpr std::int64_t windowSamples = 240000;
    static constexpr int v2BlankId = 1024;

    struct InferenceResult {
        TdtHypothesis hypothesis;
        std::int64_t encoderSequenceLength = 0;
    };

    struct StreamingChunkResult {
        std::vector<int> tokens;
        std::vector<std::int64_t> timestamps;
        std::vector<float> confidences;
        std::int64_t encoderSequenceLength = 0;
    };

    // Takes its input arrays from `arrays`, the pool its owner shares among its recognizers, and starts
    // pre-warming it on a worker the manager joins when it goes; without a thread for it, the pool is not
    // pre-warmed (logged).
    explicit AsrManager(std::shared_ptr<MLArrayCache> arrays, ASRConfig config = ASRConfig::defaultConfig());
    ~AsrManager();
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    // Never throws.
    void initialize(const AsrModels& models);
    bool isAvailable() const;

    // Reads and converts the whole file first; the converter's failures are passed on.
    ASRResult transcribe(const std::filesystem::path& file, AudioSource source);
    ASRResult transcribe(const parlane::platform::PcmBuffer& buffer, AudioSource source);
    ASRResult transcribe(std::span<const float> samples, AudioSource source);
    // The microphone transcription, measured as "Transcription" when a monitor is given.
    std::pair<ASRResult, std::optional<ASRPerformanceMetrics>> transcribeWithMetrics(std::span<const float> samples,
                                                                                     PerformanceMonitor* monitor);

    void initializeDecoderState(TdtDecoderState& state);
    // Primes the microphone state, then the system state.
    void resetDecoderState();
    void resetDecoderState(AudioSource source);
    // Fresh zeroed states; runs no model.
    void resetState();
    void cleanup();

    // The recognition of samples with the given decoder state.
    ASRResult transcribeWithState(std::span<const float> samples, TdtDecoderState& decoderState);

    // One window: `samples` zero-filled to `paddedCount` samples (at least samples.size()).
    InferenceResult executeMLInference(std::span<const float> samples, std::int64_t paddedCount,
                                       std::optional<std::int64_t> unpaddedLength,
                                       std::optional<std::int64_t> actualAudioFrames, TdtDecoderState& decoderState,
                                       int contextFrameAdjustment, bool isLastChunk, std::int64_t globalFrameOffset);

    std::shared_ptr<MLDictionaryFeatureProvider> preparePreprocessorInput(std::span<const float> samples,
                                                                          std::int64_t paddedCount,
                                                                          std::optional<std::int64_t> actualLength);
    // The preprocessor's output when it holds every declared encoder input, else a provider
    // filled from it and, for the names it lacks, from the preprocessor's input.
    std::shared_ptr<const MLFeatureProvider> prepareEncoderInput(
        const MLModel& encoder, const std::shared_ptr<const MLFeatureProvider>& preprocessorOutput,
        const MLFeatureProvider& preprocessorInput) const;
    static MLDictionaryFeatureProvider prepareDecoderInput(const MLMultiArray& hiddenState,
                                                           const MLMultiArray& cellState);
    static MLDictionaryFeatureProvider createFeatureProvider(
        const std::vector<std::pair<std::string, MLMultiArray>>& features);

    std::pair<std::string, std::vector<TokenTiming>> convertTokensToText(const std::vector<int>& tokenIds,
                                                                         const std::vector<TokenTiming>& timings) const;
    std::vector<TokenTiming> createTokenTimings(const std::vector<int>& tokenIds,
                                                const std::vector<std::int64_t>& timestamps,
                                                const std::vector<float>& confidences,
                                                const std::vector<int>& durations) const;
    // Text, confidence, timings and duration of a recognition of `sampleCount` samples.
    ASRResult buildResult(const std::vector<int>& tokenIds, const std::vector<std::int64_t>& timestamps,
                          const std::vector<float>& confidences, const std::vector<int>& durations,
                          std::int64_t sampleCount, std::chrono::steady_clock::time_point startTime) const;

    // One window of a stream, continuing the source's decoder state.
    StreamingChunkResult transcribeStreamingChunk(std::span<const float> samples, AudioSource source,
                                                  const std::vector<int>& previousTokens);
    std::pair<std::vector<int>, int> removeDuplicateTokenSequence(const std::vector<int>& previous,
                                                                  const std::vector<int>& current,
                                                                  int maxOverlap) const;

    const ASRConfig& config() const { return config_; }
    const AppLogger& logger() const { return logger_; }
    const Vocabulary& vocabulary() const { return vocabulary_; }
    const std::optional<AsrModels>& asrModels() const { return asrModels_; }
    TdtDecoderState& decoderState(AudioSource source)
    {
        return source == AudioSource::system ? systemDecoderState_ : microphoneDecoderState_;
    }

private:
    const MLPredictionOptions& predictionOptions();

    AppLogger logger_{"ASR"};
    ASRConfig config_;
    AudioConverter audioConverter_;
    MLModel preprocessorModel_;
    MLModel encoderModel_;
    MLModel decoderModel_;
    MLModel jointModel_;
    std::optional<AsrModels> asrModels_;
    Vocabulary vocabulary_;
    TdtDecoderState microphoneDecoderState_;
    TdtDecoderState systemDecoderState_;
    std::unique_ptr<MLPredictionOptions> predictionOptions_;
    std::shared_ptr<MLArrayCache> arrays_;
    std::thread prewarm_;
};

} // namespace murmurik
