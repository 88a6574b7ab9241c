/*
 * Runs speech recognition from raw samples, audio files or PCM buffers. Each window goes through a
 * preprocessor, then the encoder, then a decoder step, and then a token decoder that keeps one
 * decoder state per audio source. A window's padded input array comes from a shared pool and is
 * always returned after inference. Input longer than one window is handed to a chunk processor,
 * and streaming chunks carry the decoder state forward and strip tokens that repeat the previous
 * chunk. initialize() must provide the models before any transcription; otherwise
 * ASRError::notInitialized is thrown. Token ids become text through the vocabulary, where each
 * word-boundary mark becomes a space.
 */
#include "speech/recognizer/AsrManager.h"

#include "speech/recognizer/ASRConstants.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/ChunkProcessor.h"
#include "speech/recognizer/MLArrayCache.h"
#include "speech/recognizer/TdtDecoderV3.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <system_error>

namespace murmurik {

namespace {

// The three-byte UTF-8 form of U+2581, matched byte by byte in token pieces.
constexpr std::string_view wordBoundary = "\u2581";
constexpr double frameSeconds = 0.08;
constexpr double shortestToken = 0.001;

// Replaces each word-boundary mark with a single space and copies every other byte unchanged, so
// an input with no marks comes back identical.
std::string replaceWordBoundaries(std::string_view piece)
{
    std::string text;
    text.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size();) {
        if (piece.compare(i, wordBoundary.size(), wordBoundary) == 0) {
            text += ' ';
            i += wordBoundary.size();
        } else {
            text += piece[i++];
        }
    }
    return text;
}

// Formats ids for debug logs, for example {3, 9} becomes "[3, 9]" and an empty list becomes "[]".
std::string bracketedList(std::span<const int> tokens)
{
    std::string text = "[";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(tokens[i]);
    }
    return text + "]";
}

// The names come in the set's sorted order, separated by ", ", and an empty set gives an empty
// string.
std::string joinedNames(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

} // namespace

AsrManager::AsrManager(std::shared_ptr<MLArrayCache> arrays, ASRConfig config)
    : config_(std::move(config)), arrays_(std::move(arrays))
{
    try {
        // The lambda captures its own copy of the shared pointer, so the cache lives as long as
        // the thread even if the manager's pointer is changed; the destructor joins the thread.
        prewarm_ = std::thread([cache = arrays_] {
            cache->prewarm({{{1, windowSamples}, MLMultiArrayDataType::float32},
                            {{1}, MLMultiArrayDataType::int32},
                            {{2, 1, 640}, MLMultiArrayDataType::float32}});
        });
    } catch (const std::system_error& error) {
        // The pre-warm never fails towards the manager: without a thread for it (a thread limit) the cache makes
        // those arrays when the first window asks for them.
        logger_.warning(std::string("Array cache prewarm skipped: ") + error.what());
    }
}

// Joining before the members are destroyed stops the pre-warm thread from outliving the manager.
AsrManager::~AsrManager()
{
    if (prewarm_.joinable())
        prewarm_.join();
}

// Stores copies of the models and vocabulary without checking them, and leaves the decoder states
// untouched; isAvailable() reports whether enough of the models are present.
void AsrManager::initialize(const AsrModels& models)
{
    logger_.info("Initializing AsrManager with provided models");
    asrModels_ = models;
    preprocessorModel_ = models.preprocessor;
    encoderModel_ = models.encoder;
    decoderModel_ = models.decoder;
    jointModel_ = models.joint;
    vocabulary_ = models.vocabulary;
    logger_.info("Token duration optimization model loaded successfully");
    logger_.info("AsrManager initialized successfully with provided models");
}

// Encoder, decoder and joint are always required; the preprocessor is required only once a model
// set has been stored through initialize().
bool AsrManager::isAvailable() const
{
    const bool core = encoderModel_ && decoderModel_ && jointModel_;
    return core && (!asrModels_ || preprocessorModel_);
}

// The file is resampled by the converter before it reaches the sample-based overload.
ASRResult AsrManager::transcribe(const std::filesystem::path& file, AudioSource source)
{
    const auto samples = audioConverter_.resampleAudioFile(file);
    return transcribe(std::span<const float>(samples), source);
}

ASRResult AsrManager::transcribe(const parlane::platform::PcmBuffer& buffer, AudioSource source)
{
    const auto samples = audioConverter_.resampleBuffer(buffer);
    return transcribe(std::span<const float>(samples), source);
}

// With no monitor, no metrics are returned; with one, the audio length in seconds is the sample
// count divided by the configured rate, so 32000 samples at 16000 Hz is 2.0. Both paths always use
// the microphone state.
std::pair<ASRResult, std::optional<ASRPerformanceMetrics>> AsrManager::transcribeWithMetrics(
    std::span<const float> samples, PerformanceMonitor* monitor)
{
    if (!monitor)
        return {transcribe(samples, AudioSource::microphone), std::nullopt};
    const auto audioLength = static_cast<float>(samples.size()) / static_cast<float>(config_.sampleRate);
    auto [result, metrics] = monitor->measureOperation("Transcription", audioLength,
                                                       [&] { return transcribe(samples, AudioSource::microphone); });
    return {std::move(result), std::move(metrics)};
}

// The chosen source's state is used for this call, but afterwards both sources are reset, which
// runs the decoder model once per source. A one-shot transcription therefore never leaves state
// behind.
ASRResult AsrManager::transcribe(std::span<const float> samples, AudioSource source)
{
    auto result = transcribeWithState(samples, decoderState(source));
    resetDecoderState();
    return result;
}

// Created lazily on first use and reused for every later prediction.
const MLPredictionOptions& AsrManager::predictionOptions()
{
    if (!predictionOptions_)
        predictionOptions_ = std::make_unique<MLPredictionOptions>();
    return *predictionOptions_;
}

// After the reset, the zeroed hidden and cell states are run once through the decoder, and the
// output is stored, so the state starts from the prediction network's response to the start input
// rather than from raw zeros. Throws before touching the state when no decoder is loaded.
void AsrManager::initializeDecoderState(TdtDecoderState& state)
{
    if (!decoderModel_)
        throw ASRError::notInitialized();
    state.reset();
    const auto input = prepareDecoderInput(state.hiddenState, state.cellState);
    const auto output = decoderModel_.compatPrediction(input, predictionOptions());
    state.update(*output);
}

void AsrManager::resetDecoderState()
{
    initializeDecoderState(microphoneDecoderState_);
    initializeDecoderState(systemDecoderState_);
}

void AsrManager::resetDecoderState(AudioSource source)
{
    initializeDecoderState(decoderState(source));
}

// Unlike resetDecoderState, this runs no model; it only default-constructs both states, so it is
// usable after the models have been released.
void AsrManager::resetState()
{
    microphoneDecoderState_ = TdtDecoderState();
    systemDecoderState_ = TdtDecoderState();
}

// The vocabulary and stored model set are kept, so isAvailable() turns false here because the core
// models are now empty.
void AsrManager::cleanup()
{
    preprocessorModel_ = {};
    encoderModel_ = {};
    decoderModel_ = {};
    jointModel_ = {};
    resetState();
    logger_.info("AsrManager resources cleaned up");
}

// Input shorter than minimumSamples is rejected. Input longer than one window goes to the chunk
// processor, which receives the start time so its result's processing time covers the whole job.
// Anything else runs as one window padded to windowSamples.
ASRResult AsrManager::transcribeWithState(std::span<const float> samples, TdtDecoderState& decoderState)
{
    if (!isAvailable())
        throw ASRError::notInitialized();
    const auto count = static_cast<std::int64_t>(samples.size());
    if (count < minimumSamples)
        throw ASRError::invalidAudioData();
    const auto startTime = std::chrono::steady_clock::now();
    if (count > windowSamples)
        return ChunkProcessor(samples, 16000, 2.0).process(*this, startTime);
    // The padded size is windowSamples, but the length reported to the preprocessor is the true
    // count, so padding zeros are not treated as audio.
    const auto window = executeMLInference(samples, windowSamples, count, std::nullopt, decoderState, 0, false, 0);
    const auto& hypothesis = window.hypothesis;
    return buildResult(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                       hypothesis.tokenDurations, count, startTime);
}

AsrManager::InferenceResult AsrManager::executeMLInference(std::span<const float> samples, std::int64_t paddedCount,
                                                           std::optional<std::int64_t> unpaddedLength,
                                                           std::optional<std::int64_t> actualAudioFrames,
                                                           TdtDecoderState& decoderState, int contextFrameAdjustment,
                                                           bool isLastChunk, std::int64_t globalFrameOffset)
{
    const auto input = preparePreprocessorInput(samples, paddedCount, unpaddedLength);
    auto audioSignal = input->multiArray("audio_signal");
    // The window's input goes back to the pool when the window is done, whatever happens.
    struct GiveBack {
        MLArrayCache& pool;
        MLMultiArray& array;
        const std::shared_ptr<MLDictionaryFeatureProvider>& provider;
        ~GiveBack()
        {
            // The provider's reference to the array is cleared first, so the pooled array is not
            // still held by the feature provider once it is recycled.
            provider->set("audio_signal", MLFeatureValue());
            pool.recycle(std::move(array));
        }
    } giveBack{*arrays_, audioSignal, input};

    // Checked again here because streaming calls reach this method without going through
    // isAvailable().
    if (!preprocessorModel_ || !encoderModel_ || !decoderModel_ || !jointModel_)
        throw ASRError::notInitialized();
    const auto& options = predictionOptions();
    std::shared_ptr<const MLFeatureProvider> preprocessorOutput = preprocessorModel_.compatPrediction(*input, options);
    auto encoderInput = prepareEncoderInput(encoderModel_, preprocessorOutput, *input);
    auto encoderOutput = encoderModel_.compatPrediction(*encoderInput, options);
    // The encoder input and preprocessor output are released as soon as the encoder has run,
    // before decoding starts.
    encoderInput.reset();
    preprocessorOutput.reset();

    const auto encoder = encoderOutput->multiArray("encoder");
    if (!encoder)
        throw ASRError::processingFailed("Invalid encoder output");
    const auto encoderLength = encoderOutput->multiArray("encoder_length");
    if (!encoderLength)
        throw ASRError::processingFailed("Invalid encoder output length");
    // The encoder's own reported length, read from its first element, bounds how many frames the
    // decoder walks.
    const auto sequenceLength = static_cast<std::int64_t>(encoderLength.value(0));

    // With no frame count given, it is derived from the unpadded length, or else the sample count:
    // 20480 samples give ceil(20480/1280) = 16 frames.
    const auto frames = actualAudioFrames.value_or(
        ASRConstants::calculateEncoderFrames(unpaddedLength.value_or(static_cast<std::int64_t>(samples.size()))));

    // A per-call copy, so the v2 blank id override never changes the manager's stored settings.
    auto decoderConfig = config_;
    if (asrModels_ && asrModels_->version == AsrModelVersion::v2)
        decoderConfig.tdtConfig.blankId = v2BlankId;
    const TdtDecoderV3 decoder(decoderConfig);
    InferenceResult result;
    result.hypothesis = decoder.decodeWithTimings(encoder, sequenceLength, frames, decoderModel_, jointModel_,
                                                  decoderState, contextFrameAdjustment, isLastChunk, globalFrameOffset);
    result.encoderSequenceLength = sequenceLength;
    return result;
}

std::shared_ptr<MLDictionaryFeatureProvider> AsrManager::preparePreprocessorInput(
    std::span<const float> samples, std::int64_t paddedCount, std::optional<std::int64_t> actualLength)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    // A padded size below the sample count is raised to the count, so the copy never overruns the
    // array; the tail beyond the samples is zero-filled because pooled arrays may hold old data.
    paddedCount = std::max(paddedCount, count);
    auto audio = arrays_->getArray({1, paddedCount}, MLMultiArrayDataType::float32);
    auto* data = audio.floatData();
    if (count > 0)
        std::memcpy(data, samples.data(), samples.size_bytes());
    std::fill(data + count, data + paddedCount, 0.0f);
    auto length = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    // With no actual length the padded size is reported, so the preprocessor treats the zero tail
    // as audio; the value is narrowed to 32 bits.
    length.int32Data()[0] = static_cast<std::int32_t>(actualLength.value_or(paddedCount));
    return std::make_shared<MLDictionaryFeatureProvider>(
        createFeatureProvider({{"audio_signal", audio}, {"audio_length", length}}));
}

std::shared_ptr<const MLFeatureProvider> AsrManager::prepareEncoderInput(
    const MLModel& encoder, const std::shared_ptr<const MLFeatureProvider>& preprocessorOutput,
    const MLFeatureProvider& preprocessorInput) const
{
    const auto& declared = encoder.modelDescription().inputDescriptionsByName;
    // When the preprocessor output already holds every input the encoder declares, it is passed
    // through as is with no copying.
    const bool complete = std::ranges::all_of(declared, [&](const auto& entry) {
        return preprocessorOutput->featureValue(entry.first).has_value();
    });
    if (complete)
        return preprocessorOutput;
    auto provider = std::make_shared<MLDictionaryFeatureProvider>();
    // Otherwise a merged provider is built, name by name, preferring the preprocessor's output and
    // falling back to its input. A name found in neither throws, and the message lists both sets
    // of available names.
    for (const auto& [name, description] : declared) {
        if (auto value = preprocessorOutput->featureValue(name))
            provider->set(name, *value);
        else if (auto fallback = preprocessorInput.featureValue(name))
            provider->set(name, *fallback);
        else
            throw ASRError::processingFailed("Missing required encoder input: " + name +
                                             ". Available inputs: " + joinedNames(preprocessorOutput->featureNames()) +
                                             ", fallback inputs: " + joinedNames(preprocessorInput.featureNames()));
    }
    return provider;
}

MLDictionaryFeatureProvider AsrManager::prepareDecoderInput(const MLMultiArray& hiddenState,
                                                            const MLMultiArray& cellState)
{
    // A single start target of id 0 with length 1, fed together with the given hidden and cell
    // states.
    auto targets = MLMultiArray::make({1, 1}, MLMultiArrayDataType::int32);
    auto targetLength = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    targets.int32Data()[0] = 0;
    targetLength.int32Data()[0] = 1;
    return createFeatureProvider(
        {{"targets", targets}, {"target_length", targetLength}, {"h_in", hiddenState}, {"c_in", cellState}});
}

MLDictionaryFeatureProvider AsrManager::createFeatureProvider(
    const std::vector<std::pair<std::string, MLMultiArray>>& features)
{
    // Null arrays are skipped, so an absent feature is left out rather than stored as empty.
    MLDictionaryFeatureProvider provider;
    for (const auto& [name, array] : features)
        if (array)
            provider.set(name, array);
    return provider;
}

// Ids missing from the vocabulary are skipped silently. The joined text has its boundary marks
// turned into spaces and is trimmed of spaces and tabs at both ends, and the timings are returned
// unchanged. Empty ids return an empty text and no timings, whatever timings were passed.
std::pair<std::string, std::vector<TokenTiming>> AsrManager::convertTokensToText(
    const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings) const
{
    if (tokenIds.empty())
        return {};
    std::string joined;
    for (const int id : tokenIds)
        if (const auto found = vocabulary_.find(id); found != vocabulary_.end())
            joined += found->second;
    auto text = replaceWordBoundaries(joined);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {std::string(), timings};
    const auto last = text.find_last_not_of(" \t");
    return {text.substr(first, last - first + 1), timings};
}

std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<int>& tokenIds,
                                                        const std::vector<std::int64_t>& timestamps,
                                                        const std::vector<float>& confidences,
                                                        const std::vector<int>& durations) const
{
    // Mismatched timestamp or confidence counts give no timings at all rather than partial ones.
    if (tokenIds.empty() || timestamps.size() != tokenIds.size() || confidences.size() != tokenIds.size())
        return {};
    const bool durationsGiven = !durations.empty();
    // When durations are given but shorter than the ids, only the first durations.size() tokens
    // get timings.
    const std::size_t count = durationsGiven ? std::min(tokenIds.size(), durations.size()) : tokenIds.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort by frame, so tokens sharing a frame keep their decode order.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return timestamps[a] < timestamps[b]; });

    std::vector<TokenTiming> result;
    result.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto i = order[k];
        const double start = static_cast<double>(timestamps[i]) * frameSeconds;
        double end;
        // With a duration of at least one frame, the end is start plus that many frames: timestamp
        // 10 and duration 3 give 0.80 to 1.04 s.
        if (durationsGiven && durations[i] >= 1) {
            end = start + std::max(durations[i] * frameSeconds, frameSeconds);
        } else {
            end = start + frameSeconds;
            if (k + 1 < count)
                end = std::max(end, static_cast<double>(timestamps[order[k + 1]]) * frameSeconds);
        }
        end = std::max(end, start + shortestToken);
        const int id = tokenIds[i];
        const auto piece = vocabulary_.find(id);
        TokenTiming timing;
        // An unknown id still gets a timing, named "token_" followed by the id, unlike the text,
        // which skips it.
        timing.token =
            piece != vocabulary_.end() ? replaceWordBoundaries(piece->second) : "token_" + std::to_string(id);
        timing.tokenId = id;
        timing.startTime = start;
        timing.endTime = end;
        timing.confidence = confidences[i];
        result.push_back(std::move(timing));
    }
    return result;
}

ASRResult AsrManager::buildResult(const std::vector<int>& tokenIds, const std::vector<std::int64_t>& timestamps,
                                  const std::vector<float>& confidences, const std::vector<int>& durations,
                                  std::int64_t sampleCount, std::chrono::steady_clock::time_point startTime) const
{
    ASRResult result;
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    // An empty timings list is passed because only the text is used here.
    result.text = convertTokensToText(tokenIds, {}).first;
    result.tokenTimings = createTokenTimings(tokenIds, timestamps, confidences, durations);
    // Text that is empty or only whitespace gets a fixed confidence of 0.1.
    const bool blank = result.text.find_first_not_of(" \t\n\r") == std::string::npos;
    if (blank) {
        result.confidence = 0.1f;
    } else if (!confidences.empty() && confidences.size() == tokenIds.size()) {
        const float sum = std::accumulate(confidences.begin(), confidences.end(), 0.0f);
        result.confidence = std::clamp(sum / static_cast<float>(confidences.size()), 0.1f, 1.0f);
    } else {
        logger_.warning("Expected token confidences but got none - this should not happen");
        result.confidence = 0.5f;
    }
    // The duration is computed from the unpadded sample count, so padding never adds to it.
    result.duration = static_cast<double>(sampleCount) / static_cast<double>(config_.sampleRate);
    return result;
}

AsrManager::StreamingChunkResult AsrManager::transcribeStreamingChunk(std::span<const float> samples,
                                                                      AudioSource source,
                                                                      const std::vector<int>& previousTokens)
{
    // Decoding runs on a fresh copy of the source's state, which is written back only after
    // inference returns, so a failed chunk leaves the stored state as it was.
    auto& sourceState = decoderState(source);
    TdtDecoderState copy = TdtDecoderState::makeZeroed();
    copy.hiddenState.copyElements(sourceState.hiddenState);
    copy.cellState.copyElements(sourceState.cellState);
    copy.lastToken = sourceState.lastToken;
    copy.predictorOutput = sourceState.predictorOutput;
    copy.timeJump = sourceState.timeJump;

    const auto count = static_cast<std::int64_t>(samples.size());
    // Short chunks are padded up to a full window while the true count is reported as their
    // length; chunks at or above the window size run unpadded.
    auto window = executeMLInference(samples, std::max(count, windowSamples), count, std::nullopt, copy, 0, false, 0);
    sourceState = copy;

    StreamingChunkResult result;
    result.tokens = std::move(window.hypothesis.ySequence);
    result.timestamps = std::move(window.hypothesis.timestamps);
    result.confidences = std::move(window.hypothesis.tokenConfidences);
    result.encoderSequenceLength = window.encoderSequenceLength;
    // Dropping is applied to timestamps and confidences by the same count as to the tokens, so all
    // three lists stay aligned.
    if (!previousTokens.empty() && !result.tokens.empty()) {
        auto [kept, removed] = removeDuplicateTokenSequence(previousTokens, result.tokens, 12);
        result.tokens = std::move(kept);
        if (removed > 0) {
            const auto drop = [removed](auto& list) {
                list.erase(list.begin(), list.begin() + std::min<std::ptrdiff_t>(removed, std::ssize(list)));
            };
            drop(result.timestamps);
            drop(result.confidences);
        }
    }
    return result;
}

// Returns the current tokens with any repeat of the previous ones removed from the front, plus how
// many were removed. For example, previous [4, 5, 6] and current [5, 6, 9] give [9] with 2
// removed.
std::pair<std::vector<int>, int> AsrManager::removeDuplicateTokenSequence(const std::vector<int>& previous,
                                                                          const std::vector<int>& current,
                                                                          int maxOverlap) const
{
    std::span<const int> c(current);
    int removed = 0;
    // A token from the drop-cache list that both ends the previous list and starts the current one
    // is removed first, and it counts toward the total.
    if (!previous.empty() && !c.empty() && previous.back() == c.front() &&
        std::ranges::find(ASRConstants::dropCacheTokens, c.front()) != std::end(ASRConstants::dropCacheTokens)) {
        c = c.subspan(1);
        removed = 1;
    }
    const auto rest = [&](std::size_t from) {
        return std::vector<int>(c.begin() + static_cast<std::ptrdiff_t>(from), c.end());
    };
    const auto p = std::span<const int>(previous);
    // Only the last 15 previous tokens and the first maxOverlap current tokens are considered, and
    // overlaps shorter than two tokens are never removed.
    const std::size_t s = std::min<std::size_t>(p.size(), 15);
    const std::size_t m = std::min<std::size_t>(c.size(), static_cast<std::size_t>(std::max(maxOverlap, 0)));
    if (s < 2 || m < 2)
        return {rest(0), removed};

    // The longest exact match of a previous suffix against a current prefix is tried first, down
    // to length 2.
    for (std::size_t length = std::min(s, m); length >= 2; --length) {
        const auto suffix = p.last(length);
        if (std::ranges::equal(suffix, c.first(length))) {
            logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(length) + ": " +
                          bracketedList(suffix));
            return {rest(length), removed + static_cast<int>(length)};
        }
    }

    // Failing that, any run from the searched tail of the previous tokens may match a current run
    // that starts within the first boundarySearchFrames positions. The current tokens before the
    // match are then removed along with it, so previous [1, 2, 3] and current [8, 2, 3, 7] give
    // [7] with 3 removed.
    const int boundary = config_.tdtConfig.boundarySearchFrames;
    const std::size_t regionStart = p.size() - s;
    for (std::size_t length = std::min(s, m); length >= 2; --length) {
        for (std::size_t k = regionStart; k + length <= p.size(); ++k) {
            const auto candidate = p.subspan(k, length);
            for (std::size_t j = 0; static_cast<std::int64_t>(j) < boundary && j + length <= c.size(); ++j) {
                if (std::ranges::equal(candidate, c.subspan(j, length))) {
                    logger_.debug("Found duplicate sequence length=" + std::to_string(length) +
                                  " at currStart=" + std::to_string(j) + ": " + bracketedList(candidate) +
                                  " (boundarySearch=" + std::to_string(boundary) + ")");
                    return {rest(j + length), removed + static_cast<int>(j + length)};
                }
            }
        }
    }
    // No overlap found: only the single drop-cache token, if any, was removed.
    return {rest(0), removed};
}

} // namespace murmurik
