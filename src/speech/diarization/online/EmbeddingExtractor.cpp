/*
 * Runs the embedding model once per local speaker mask and collects one 256-value embedding per
 * mask. The waveform and mask arrays come from the extractor's pool and are wrapped once in a
 * single feature provider. The waveform is written once per call, and the mask array is rewritten
 * before every prediction. Short audio and short masks are filled out by repeating their own
 * beginning. Output rows are read through a zero-copy view when the array is contiguous float32,
 * and value by value otherwise.
 */
#include "speech/diarization/online/EmbeddingExtractor.h"

#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace murmurik {

namespace {

// Copies the first `filled` values of `data` after themselves until `length` values are set.
void tile(float* data, std::int64_t filled, std::int64_t length)
{
    // With nothing filled, n would be 0 and the loop would never advance.
    if (filled < 1)
        return;
    while (filled < length) {
        // Each pass copies at most what is already filled, so source and destination never overlap
        // and the filled part doubles. For example, filled 3 and length 10 copy 3, then 3, then 1.
        const auto n = std::min(length - filled, filled);
        std::memcpy(data + filled, data, static_cast<std::size_t>(n) * sizeof(float));
        filled += n;
    }
}

} // namespace

EmbeddingExtractor::EmbeddingExtractor(MLModel embeddingModel) : wespeakerModel_(std::move(embeddingModel))
{
    logger_.info("EmbeddingExtractor ready with ANE memory optimizer");
}

void EmbeddingExtractor::fillWaveform(std::span<const float> audio, const MLMultiArray& waveform)
{
    float* row = waveform.floatData();
    // Audio longer than the window is cut to its first 160000 samples.
    const auto count = std::min<std::int64_t>(std::ssize(audio), windowSamples);
    std::memcpy(row, audio.data(), static_cast<std::size_t>(count) * sizeof(float));
    // Empty audio has nothing to tile, so the whole row is zeroed instead.
    if (count == 0)
        std::memset(row, 0, static_cast<std::size_t>(windowSamples) * sizeof(float));
    tile(row, count, windowSamples);
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(std::span<const float> audio,
                                                                  const std::vector<std::vector<float>>& masks,
                                                                  float minActivityThreshold)
{
    std::vector<std::vector<float>> embeddings;
    if (masks.empty())
        return embeddings;
    embeddings.reserve(masks.size());

    // Every mask is written into an array as wide as the first mask.
    const auto frames = std::ssize(masks.front());
    // Pooled: the waveform is filled once per call, the mask array reused for every mask.
    const auto waveform =
        memoryOptimizer_.getPooledBuffer("embedding_waveform", {3, windowSamples}, MLMultiArrayDataType::float32);
    const auto maskArray =
        memoryOptimizer_.getPooledBuffer("embedding_mask", {3, frames}, MLMultiArrayDataType::float32);
    fillWaveform(audio, waveform);
    // The mask frames that match the audio, to the nearest frame.
    const std::int64_t matching = (frames * std::ssize(audio) + windowSamples / 2) / windowSamples;
    // Built once; between predictions the loop changes only the mask array's contents.
    const ZeroCopyDiarizerFeatureProvider input({{"waveform", waveform}, {"mask", maskArray}});

    for (const auto& mask : masks) {
        // Masks hold 0 or 1, so the sum is the number of active frames.
        const float activity = std::accumulate(mask.begin(), mask.end(), 0.0f);
        if (activity < minActivityThreshold) {
            // Placeholders keep embeddings at the same index as their masks.
            embeddings.emplace_back(embeddingLength, 0.0f);
            continue;
        }
        // A mask never reads past its own end nor writes past the array's row.
        const auto length = std::min(frames, std::ssize(mask));
        const auto copied = std::min(matching, length);
        float* row = maskArray.floatData();
        // Clears all three rows, so nothing from the previous mask or call stays past the new one.
        std::memset(row, 0, static_cast<std::size_t>(maskArray.spanElements()) * sizeof(float));
        std::memcpy(row, mask.data(), static_cast<std::size_t>(std::max<std::int64_t>(copied, 0)) * sizeof(float));
        // The matched frames repeat up to the mask's length, and frames beyond it stay zero. For
        // example, 4 matched frames of 7 fill frames 4 to 6 with frames 0 to 2.
        tile(row, copied, length);

        const auto output = wespeakerModel_.prediction(input);
        const auto embedding = output->multiArray("embedding");
        embeddings.push_back(embedding ? embeddingRow(embedding, 0) : std::vector<float>(embeddingLength, 0.0f));
    }
    return embeddings;
}

std::vector<float> EmbeddingExtractor::embeddingRow(const MLMultiArray& output, std::int64_t row)
{
    std::vector<float> values(embeddingLength, 0.0f);
    const auto offset = row * embeddingLength;
    // An output shorter than the requested row yields zeros rather than a partial read.
    if (output.count() < offset + embeddingLength)
        return values;
    if (output.dataType() == MLMultiArrayDataType::float32 && output.isContiguous()) {
        const auto view = memoryOptimizer_.createZeroCopyView(output, {embeddingLength}, offset);
        std::memcpy(values.data(), view.floatData(), values.size() * sizeof(float));
        return values;
    }
    for (std::int64_t i = 0; i < embeddingLength; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(output.value(offset + i));
    return values;
}

} // namespace murmurik
