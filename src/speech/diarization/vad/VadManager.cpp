/*
 * Scores 16 kHz audio for voice activity and turns the scores into speech segments. processChunk
 * takes the mutex, shapes one chunk and calls runInference, which fills pooled input arrays with
 * context, chunk and recurrent state, runs the model and reads back the probability and the new
 * state. processAudio chains chunks by feeding each output state into the next call.
 * speechSampleRanges applies threshold hysteresis, silence timing and a maximum length to the
 * per-chunk probabilities, and segmentSpeech turns its padded sample ranges into seconds.
 * processStreamingChunk applies simpler start and end rules one chunk at a time, with all
 * per-stream state held by the caller.
 */
#include "speech/diarization/vad/VadManager.h"

#include "speech/common/Elapsed.h"
#include "platform/base/AsciiText.h"
#include "speech/diarization/vad/VadError.h"
#include "speech/common/ModelNames.h"
#include "speech/common/SystemInfoReporter.h"
#include "speech/recognizer/DownloadUtils.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>

namespace murmurik {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t contextLength = static_cast<std::int64_t>(VadState::contextLength);
constexpr std::int64_t stateLength = static_cast<std::int64_t>(VadState::stateLength);
// The model input is the context followed by one chunk, so the chunk is written at element offset
// contextLength.
constexpr std::int64_t inputLength = contextLength + VadManager::chunkSize;

// The first `count` values of an output in logical order, converted to float whatever its element type. The
// caller has checked that the output holds at least that many.
std::vector<float> leadingFloats(const MLMultiArray& output, std::int64_t count)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    // Wraps the vector's own storage as a one-dimensional float32 array with stride 1, so
    // copyElements writes straight into `values`; the vector outlives `destination` because both
    // end with this call.
    const auto destination = MLMultiArray::wrap(values.data(), values.size() * sizeof(float), {count},
                                                MLMultiArrayDataType::float32, {1}, {});
    destination.copyElements(output);
    return values;
}

// Clears the array and copies the first min(values, room) values to the offset.
void clearAndCopy(const MLMultiArray& array, std::int64_t offset, std::span<const float> values)
{
    // Pooled arrays are reused across calls, so clearing first keeps a shorter context or state
    // from leaving the previous chunk's values behind; the byte count assumes a float32 array,
    // which is the type every pooled buffer here is requested with.
    std::memset(array.dataPointer(), 0, static_cast<std::size_t>(array.spanElements()) * sizeof(float));
    VadManager::copyFloats(values, array, offset);
}

} // namespace

VadManager::VadManager(VadConfig config, MLModel vadModel)
    : config_(config), audioConverter_(std::nullopt, false), vadModel_(std::move(vadModel))
{
    // Logs only when a usable model was passed; an empty one stays empty until loadModel succeeds.
    if (vadModel_)
        logger_.info("VAD initialized with provided model");
}

std::unique_ptr<VadManager> VadManager::make(VadConfig config, const fs::path& modelDirectory,
                                             const DiarizationModelLoader& loader, std::stop_token stop)
{
    const auto started = std::chrono::steady_clock::now();
    auto manager = std::make_unique<VadManager>(config);
    // An exception from loadModel leaves this function, so the unique_ptr destroys the half-built
    // manager and none is returned.
    manager->loadModel(modelDirectory, loader, std::move(stop));
    char seconds[64];
    // Two decimals of the elapsed load time, e.g. 1.234 s is logged as "1.23".
    std::snprintf(seconds, sizeof seconds, "%.2f", secondsSince(started));
    manager->logger_.info(std::string("VAD system initialized in ") + seconds + "s");
    return manager;
}

bool VadManager::isAvailable() const
{
    // The same mutex guards the swap in loadModel, so this never reads the model while it is
    // replaced.
    std::lock_guard lock(mutex_);
    return static_cast<bool>(vadModel_);
}

fs::path VadManager::defaultBaseDirectory(const parlane::platform::Library& library)
{
    return library.applicationSupport() / "Murmurik";
}

void VadManager::loadModel(const fs::path& base, const DiarizationModelLoader& loader, std::stop_token stop)
{
    const auto& required = ModelNames::VAD::requiredModels();
    // The loader takes a vector of names, so the required list is copied into one.
    const std::vector<std::string> names(required.begin(), required.end());
    const fs::path modelsDirectory = base / "Models";
    const auto load = loaderOrDefault(loader);

    // Fetching may take long: it runs outside the lock, and only the finished model is swapped in.
    SystemInfoReporter::shared().logOnce(DownloadUtils::logger());
    // The fetch and load run through DownloadUtils::retryOnce with the caller's stop token; no
    // lock is held, so chunks can still be scored on the previous model meanwhile.
    auto models = DownloadUtils::retryOnce(DownloadUtils::logger(), Repo::vad, modelsDirectory, [&] {
        return load(Repo::vad, names, modelsDirectory, config_.computeUnits, std::nullopt, stop);
    });
    // Only the Silero file's entry is used; a missing entry or an empty model throws before the
    // swap, so the held model stays as it was.
    const auto found = models.find(std::string(ModelNames::VAD::sileroVadFile));
    if (found == models.end() || !found->second) {
        logger_.error("Failed to load VAD model from downloaded models");
        throw VadError::modelLoadingFailed();
    }
    {
        std::lock_guard lock(mutex_);
        vadModel_ = std::move(found->second);
    }
    logger_.info("VAD model loaded successfully");
}

VadResult VadManager::processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState)
{
    // The lock is held through inference, which is what makes the shared pooled buffers in
    // runInference usable from several threads.
    std::lock_guard lock(mutex_);
    if (!vadModel_)
        throw VadError::notInitialized();
    const auto started = std::chrono::steady_clock::now();
    // Without a given state the chunk starts from VadState::initial(), as the first chunk of
    // processAudio does.
    const VadState& state = inputState ? *inputState : VadState::initial();

    // Exactly one chunk: cut a longer one, extend a shorter one with its last sample (silence when empty).
    std::vector<float> shaped;
    // Example: 5000 samples are cut to the first 4096; 1000 samples ending in 0.2 get 3096 copies
    // of 0.2 appended; an empty chunk becomes 4096 zeros.
    std::span<const float> samples = chunk.first(std::min<std::size_t>(chunk.size(), chunkSize));
    if (samples.size() < static_cast<std::size_t>(chunkSize)) {
        shaped.assign(samples.begin(), samples.end());
        shaped.resize(chunkSize, samples.empty() ? 0.0f : samples.back());
        samples = shaped;
    }
    // The next context is the last contextLength samples of the shaped chunk, so for a padded
    // chunk it holds the repeated last sample; `next` may view `shaped`, which lives until the
    // copy into outputState below.
    const auto next = samples.last(VadState::contextLength);

    auto inference = runInference(samples, state.hiddenState, state.cellState, state.context, vadModel_);
    VadResult result;
    result.probability = inference.probability;
    // A probability equal to the threshold counts as voiced.
    result.isVoiceActive = inference.probability >= config_.defaultThreshold;
    result.processingTime = secondsSince(started);
    result.outputState = {std::move(inference.hiddenState), std::move(inference.cellState),
                          std::vector<float>(next.begin(), next.end())};
    return result;
}

VadManager::Inference VadManager::runInference(std::span<const float> chunk, std::span<const float> hiddenState,
                                               std::span<const float> cellState, std::span<const float> context,
                                               const MLModel& model)
{
    const auto fail = [this](const std::exception& error) {
        logger_.error(std::string("Model processing failed: ") + error.what());
    };
    std::shared_ptr<const MLFeatureProvider> outputs;
    try {
        // Buffers are looked up by name in the optimizer's pool and shared by every chunk, which
        // is why the caller must hold mutex_.
        const auto audio =
            memoryOptimizer_.getPooledBuffer("vad_audio_input", {1, inputLength}, MLMultiArrayDataType::float32);
        const auto hidden =
            memoryOptimizer_.getPooledBuffer("vad_hidden_state", {1, stateLength}, MLMultiArrayDataType::float32);
        const auto cell =
            memoryOptimizer_.getPooledBuffer("vad_cell_state", {1, stateLength}, MLMultiArrayDataType::float32);
        // A context longer than contextLength is cut to its first contextLength values; a shorter
        // or empty one leaves zeros in front of the chunk.
        clearAndCopy(audio, 0, context.first(std::min<std::size_t>(context.size(), contextLength)));
        copyFloats(chunk.first(std::min<std::size_t>(chunk.size(), chunkSize)), audio, contextLength);
        // copyFloats writes at most the array's element count, so a longer state is truncated and
        // a shorter one leaves zeros.
        clearAndCopy(hidden, 0, hiddenState);
        clearAndCopy(cell, 0, cellState);
        const auto features =
            makeDictionaryFeatureProvider({{"audio_input", audio}, {"hidden_state", hidden}, {"cell_state", cell}});
        // Any exception from building inputs or from prediction is logged and rethrown as
        // modelProcessingFailed carrying its what() text.
        outputs = model.prediction(*features);
    } catch (const std::exception& error) {
        fail(error);
        throw VadError::modelProcessingFailed(error.what());
    }

    // Outputs are read by element type; one too short to hold what is read counts as missing.
    struct Wanted {
        const char* name;
        std::int64_t count;
        const char* logged;
        const char* failure;
    };
    // Each output is found by name, must hold at least `count` elements, and is read as its first
    // `count` values.
    static constexpr Wanted wanted[] = {
        {"vad_output", 1, "No vad output found", "No VAD output"},
        {"new_hidden_state", stateLength, "No new hidden state output found", "No new hidden state output"},
        {"new_cell_state", stateLength, "No new cell state output found", "No new cell state output"},
    };
    std::vector<float> read[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto array = findOutputArray(*outputs, {wanted[i].name});
        if (!array || array.count() < wanted[i].count) {
            logger_.error(wanted[i].logged);
            const auto error = VadError::modelProcessingFailed(wanted[i].failure);
            fail(error);
            // Thrown outside the try block above, so it reaches the caller as it is, without being
            // wrapped again.
            throw error;
        }
        read[i] = leadingFloats(array, wanted[i].count);
    }
    // The voice probability is the first element of vad_output.
    return {read[0][0], std::move(read[1]), std::move(read[2])};
}

MLMultiArray VadManager::findOutputArray(const MLFeatureProvider& outputs, const std::vector<std::string>& names)
{
    // The first pass takes the first name that exists exactly and holds a multi-array, in the
    // order of `names`.
    for (const auto& name : names) {
        if (const auto value = outputs.featureValue(name); value && value->type() == MLFeatureType::multiArray)
            return value->multiArrayValue();
    }
    const auto available = outputs.featureNames();
    for (const auto& name : names) {
        const auto wanted = parlane::platform::asciiLowercased(name);
        // Example: for "vad_output", a feature named "VAD_Output_0" matches because its
        // lower-cased form contains "vad_output".
        for (const auto& feature : available) {
            if (parlane::platform::asciiLowercased(feature).find(wanted) == std::string::npos)
                continue;
            if (const auto value = outputs.featureValue(feature); value && value->type() == MLFeatureType::multiArray)
                return value->multiArrayValue();
            // Only the first feature that contains a name is tried; if it is not a multi-array,
            // the search moves on to the next name, not the next feature.
            break;
        }
    }
    // An empty array tells callers nothing matched; runInference tests it with !array.
    return {};
}

void VadManager::copyFloats(std::span<const float> values, const MLMultiArray& array, std::int64_t offset)
{
    ANEMemoryOptimizer::optimizedCopy(values, array, offset);
}

std::shared_ptr<MLDictionaryFeatureProvider> VadManager::makeDictionaryFeatureProvider(
    MLDictionaryFeatureProvider::Features features)
{
    return std::make_shared<MLDictionaryFeatureProvider>(std::move(features));
}

std::vector<VadResult> VadManager::processAudio(std::span<const float> samples)
{
    std::vector<VadResult> results;
    // Empty input gives no results and makes no model call.
    if (samples.empty())
        return results;
    // One result per started chunk: 10000 samples give (10000 + 4095) / 4096 = 3 results, for
    // chunks of 4096, 4096 and 1808 samples.
    results.reserve((samples.size() + chunkSize - 1) / chunkSize);
    std::optional<VadState> state = VadState::initial();
    for (std::size_t start = 0; start < samples.size(); start += chunkSize) {
        const auto chunk = samples.subspan(start, std::min<std::size_t>(chunkSize, samples.size() - start));
        // An exception from any chunk leaves the loop, so results collected so far are discarded.
        results.push_back(processChunk(chunk, state));
        // Each chunk's output state feeds the next, carrying both the recurrent state and the
        // context of the last samples.
        state = results.back().outputState;
    }
    return results;
}

std::vector<float> VadManager::samplesOf(const parlane::platform::PcmBuffer& buffer) const
{
    return audioConverter_.resampleBuffer(buffer);
}

std::vector<VadResult> VadManager::process(const parlane::platform::PcmBuffer& buffer)
{
    return processAudio(samplesOf(buffer));
}

std::vector<VadResult> VadManager::process(const fs::path& file)
{
    // The whole file is resampled into memory before any chunk is scored.
    return processAudio(audioConverter_.resampleAudioFile(file));
}

} // namespace murmurik

// ---- Speech segmentation and streaming ----

namespace murmurik {

namespace {

std::int64_t addSat(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // On overflow the result sits at the int64 limit in the direction of b: a positive b can only
    // overflow upward.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t subSat(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    // Subtracting a negative b can only overflow upward, a positive one downward.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

} // namespace

std::int64_t VadManager::samplesFor(double seconds)
{
    // Truncates toward zero: 0.25 s gives 4000 samples, 0.00005 s gives 0.8 and so 0.
    const double product = std::trunc(seconds * sampleRate);
    if (std::isnan(product))
        return 0;
    // 9223372036854775808.0 is 2^63, the first double beyond the int64 range; infinity also lands
    // here and saturates.
    if (product >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (product < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(product);
}

float VadManager::speechThreshold(const VadSegmentationConfig& config) const
{
    if (config.negativeThreshold)
        return std::min(*config.negativeThreshold + config.negativeThresholdOffset, 1.0f);
    return config_.defaultThreshold;
}

std::vector<std::pair<std::int64_t, std::int64_t>> VadManager::speechSampleRanges(std::span<const float> probabilities,
                                                                                  std::int64_t totalSamples,
                                                                                  const VadSegmentationConfig& config,
                                                                                  float threshold)
{
    using Range = std::pair<std::int64_t, std::int64_t>;
    if (probabilities.empty())
        return {};
    const std::int64_t minSpeech = samplesFor(config.minSpeechDuration);
    const std::int64_t minSilence = samplesFor(config.minSilenceDuration);
    const std::int64_t pad = samplesFor(config.speechPadding);
    // Silences not longer than this are not remembered as split points.
    const std::int64_t worthRemembering = samplesFor(config.minSilenceAtMaxSpeech);
    const std::int64_t twoPads = addSat(pad, pad);
    std::optional<std::int64_t> maxSpeech;
    if (config.maxSpeechDuration != std::numeric_limits<double>::infinity())
        maxSpeech = std::max<std::int64_t>(subSat(subSat(samplesFor(config.maxSpeechDuration), chunkSize), twoPads), 0);
    const float speech = threshold;
    // The silence threshold comes from the config and is derived from T; chunks between it and T
    // neither start nor end speech.
    const float silence = config.effectiveNegativeThreshold(threshold);

    bool triggered = false;
    std::int64_t speechStart = 0;
    std::optional<std::int64_t> pendingStart;
    std::optional<float> pendingMin;
    std::vector<CandidateSilence> candidates;
    std::vector<Range> ranges;
    const auto clearPending = [&] {
        pendingStart.reset();
        pendingMin.reset();
    };
    const auto endSpeech = [&] {
        // The segment ends where the silence began, and is kept only if it is non-empty and at
        // least minSpeech samples long; its end is capped at totalSamples.
        if (speechStart < *pendingStart && *pendingStart - speechStart >= minSpeech)
            ranges.emplace_back(speechStart, std::min(*pendingStart, totalSamples));
        candidates.clear();
        triggered = false;
        clearPending();
    };
    // The longest candidate among those that pass, the earliest of equals.
    const auto longest = [&](bool onlyQuiet) -> const CandidateSilence* {
        const CandidateSilence* chosen = nullptr;
        for (const auto& candidate : candidates) {
            // The negated form also drops a candidate whose minimum probability is NaN.
            if (onlyQuiet && !(candidate.minProbability <= config.silenceThresholdForSplit))
                continue;
            if (!chosen || candidate.duration > chosen->duration)
                chosen = &candidate;
        }
        return chosen;
    };

    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        // A chunk's probability stands for the whole chunk, so positions move in steps of 4096
        // from the chunk start.
        const std::int64_t position = static_cast<std::int64_t>(i) * chunkSize;
        const float p = probabilities[i];
        if (p >= speech) {
            // Speech ends the pending silence; it becomes a candidate only if longer than
            // worthRemembering, with its lowest probability (1.0 when none was recorded).
            if (pendingStart) {
                const std::int64_t length = position - *pendingStart;
                if (length > worthRemembering)
                    candidates.push_back({*pendingStart, length, pendingMin.value_or(1.0f)});
            }
            clearPending();
            if (!triggered) {
                triggered = true;
                speechStart = position;
                // The chunk that starts speech skips the maximum-length check and silence
                // handling.
                continue;
            }
        } else if (!triggered) {
            continue;
        }

        // Example: with maxSpeech 472704 and speech starting at 0, the check first fires at chunk
        // 116, position 475136.
        if (maxSpeech && position - speechStart > *maxSpeech) {
            std::int64_t cut = position;
            std::optional<std::int64_t> resumption;
            if (!candidates.empty()) {
                // A quiet enough candidate wins; failing that, the longest of all when
                // useMaxPossibleSilenceAtMaxSpeech is set, else the most recent; with no
                // candidates the cut is at the current chunk.
                const CandidateSilence* chosen = longest(true);
                if (!chosen)
                    chosen = config.useMaxPossibleSilenceAtMaxSpeech ? longest(false) : &candidates.back();
                cut = chosen->start;
                resumption = chosen->start + chosen->duration;
            }
            if (speechStart < cut && cut - speechStart >= minSpeech)
                ranges.emplace_back(speechStart, std::min(cut, totalSamples));
            candidates.clear();
            // With no candidate, or one whose silence ends at or after this chunk, speech stops
            // here and the next speech chunk starts a new segment.
            if (!resumption || *resumption >= position) {
                triggered = false;
                clearPending();
                continue;
            }
            // Otherwise the speech after the chosen silence continues as a new segment starting
            // where that silence ended.
            speechStart = *resumption;
            if (p >= silence) {
                clearPending();
                continue;
            }
            // A silent chunk right after the split starts a pending silence; with minSilence at or
            // below 0 that ends the new segment at once.
            pendingStart = position;
            if (0 >= minSilence) {
                endSpeech();
                continue;
            }
            pendingMin = p;
            continue;
        }

        // A chunk at or above the silence threshold leaves any pending silence in place, so the
        // silence is still measured from its first silent chunk.
        if (p >= silence)
            continue;
        if (!pendingStart)
            pendingStart = position;
        pendingMin = std::min(pendingMin.value_or(p), p);
        // Length is measured between chunk starts, so with minSilence 1600 a first silent chunk at
        // 40960 and another at 45056 end speech at 40960; a single silent chunk ends it only when
        // minSilence is at most 0.
        if (position - *pendingStart >= minSilence)
            endSpeech();
    }
    // Speech still open at the end runs to totalSamples if it is long enough.
    if (triggered && speechStart < totalSamples && totalSamples - speechStart >= minSpeech)
        ranges.emplace_back(speechStart, totalSamples);
    if (ranges.empty())
        return {};

    // Widen by the pad; neighbours closer than two pads share their gap.
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (k == 0)
            ranges[0].first = std::max<std::int64_t>(subSat(ranges[0].first, pad), 0);
        if (k + 1 < ranges.size()) {
            const std::int64_t gap = ranges[k + 1].first - ranges[k].second;
            // Neighbours closer than two pads split their gap: with pad 1600 and a gap of 2000,
            // each side gains 1000 and they meet; a gap of 2001 leaves one sample between them.
            const std::int64_t widen = gap < twoPads ? gap / 2 : pad;
            ranges[k].second = std::min(addSat(ranges[k].second, widen), totalSamples);
            ranges[k + 1].first = std::max<std::int64_t>(subSat(ranges[k + 1].first, widen), 0);
        } else {
            ranges[k].second = std::min(addSat(ranges[k].second, pad), totalSamples);
        }
    }
    std::vector<Range> clamped;
    for (auto [start, end] : ranges) {
        // Probabilities may cover more samples than totalSamples, so a range can start at or past
        // the end; clamping empties it and it is dropped.
        start = std::max<std::int64_t>(0, std::min(start, totalSamples));
        end = std::max(start, std::min(end, totalSamples));
        if (start < end)
            clamped.emplace_back(start, end);
    }
    return clamped;
}

std::vector<VadSegment> VadManager::segmentSpeech(const std::vector<VadResult>& results, std::int64_t totalSamples,
                                                  const VadSegmentationConfig& config) const
{
    std::vector<VadSegment> segments;
    // No results, or no samples, give no segments and no call into the range logic.
    if (results.empty() || totalSamples < 1)
        return segments;
    std::vector<float> probabilities;
    probabilities.reserve(results.size());
    for (const auto& result : results)
        probabilities.push_back(result.probability);
    for (auto [start, end] : speechSampleRanges(probabilities, totalSamples, config, speechThreshold(config))) {
        start = std::max<std::int64_t>(0, std::min(start, totalSamples));
        end = std::max(start, std::min(end, totalSamples));
        // Sample bounds become seconds at 16 kHz: 8000 to 24000 gives 0.5 s to 1.5 s.
        segments.push_back({static_cast<double>(start) / sampleRate, static_cast<double>(end) / sampleRate});
    }
    return segments;
}

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config)
{
    // The total is the input's own length, so the final segment ends no later than the last
    // sample.
    return segmentSpeech(processAudio(samples), std::ssize(samples), config);
}

std::vector<std::vector<float>> VadManager::segmentSpeechAudio(std::span<const float> samples,
                                                               const VadSegmentationConfig& config)
{
    const auto count = std::ssize(samples);
    std::vector<std::vector<float>> pieces;
    for (const auto& segment : segmentSpeech(processAudio(samples), count, config)) {
        // Segment times are turned back into sample indices by VadSegment and clamped to the
        // input, with end never before start, so each piece is a copy of an in-range slice.
        const auto start = std::clamp<std::int64_t>(segment.startSample(sampleRate), 0, count);
        const auto end = std::max(start, std::clamp<std::int64_t>(segment.endSample(sampleRate), 0, count));
        pieces.emplace_back(samples.begin() + start, samples.begin() + end);
    }
    return pieces;
}

VadStreamResult VadManager::processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                                  const VadSegmentationConfig& config, bool returnSeconds,
                                                  int timeResolution)
{
    // Only the first 4096 samples are scored, while `length` counts the whole chunk, so
    // processedSamples advances by the real length.
    auto scored = processChunk(chunk, state.modelState);
    const auto length = std::ssize(chunk);
    const std::int64_t after = addSat(state.processedSamples, length);
    const float p = scored.probability;
    const float speech = speechThreshold(config);
    const float silence = config.effectiveNegativeThreshold(speech);
    const std::int64_t pad = samplesFor(config.speechPadding);
    const std::int64_t minSilence = samplesFor(config.minSilenceDuration);

    VadStreamResult result;
    result.probability = p;
    // The result carries a copy of the state updated for this chunk; the caller passes it back
    // with the next chunk.
    result.state.modelState = std::move(scored.outputState);
    result.state.triggered = state.triggered;
    result.state.tempEndSample = state.tempEndSample;
    result.state.processedSamples = after;
    auto& next = result.state;
    if (p >= speech) {
        next.tempEndSample.reset();
        if (!state.triggered) {
            // The start is this chunk's first sample moved back by the pad: with 40960 processed
            // and a pad of 1600, speechStart is at 39360, never below 0.
            result.event = VadStreamEvent{VadStreamEvent::Kind::speechStart,
                                          std::max<std::int64_t>(subSat(state.processedSamples, pad), 0), std::nullopt};
            next.triggered = true;
        }
    } else if (p < silence && state.triggered) {
        // The pending end is the end of the first silent chunk, and later silent chunks keep it.
        if (!next.tempEndSample)
            next.tempEndSample = after;
        // Example: a first silent chunk ending at 45056 gives 0, below a minSilence of 1600; the
        // next one ends at 49152, 4096 past it, which ends speech.
        if (after - *next.tempEndSample >= minSilence) {
            result.event = VadStreamEvent{VadStreamEvent::Kind::speechEnd,
                                          std::max<std::int64_t>(subSat(addSat(*next.tempEndSample, pad), length), 0),
                                          std::nullopt};
            next.triggered = false;
            next.tempEndSample.reset();
        }
    }
    if (result.event && returnSeconds) {
        // Times are rounded to timeResolution decimals: with 1, 42560 samples give 2.66 s,
        // reported as 2.7.
        const double scale = std::pow(10.0, timeResolution);
        result.event->time = std::round(static_cast<double>(result.event->sampleIndex) / sampleRate * scale) / scale;
    }
    return result;
}

} // namespace murmurik
