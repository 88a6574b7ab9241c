/*
 * Formats the embedding stage's counters into its two log lines; every average divides a total by
 * the count of the work it covers.
 */
#include "speech/diarization/offline/EmbeddingStageStatistics.h"

#include "speech/common/Elapsed.h"

#include <fmt/format.h>

namespace murmurik {

namespace {

// Average that yields 0 instead of dividing by a count below 1.
double per(double total, std::int64_t count)
{
    return count < 1 ? 0.0 : total / static_cast<double>(count);
}

} // namespace

std::string EmbeddingStageStatistics::masksLine(std::size_t resultCount) const
{
    // validMasks also divides the mean below, so it is tested first.
    if (validMasks < 1)
        return "Embedding extractor produced no valid speaker masks";
    return fmt::format("Embedding masks generated: {} (meanActiveFrames={:.2f}, fallbackMasks={}, emptyMasks={})",
                       resultCount, activeWeightTotal / static_cast<double>(validMasks), fallbackMasks, emptyMasks);
}

std::optional<std::string> EmbeddingStageStatistics::timingLine() const
{
    if (windows <= 0 && evaluatedMasks <= 0 && rhoVectors < 1)
        return std::nullopt;
    // Each duration in milliseconds; fbankTotal of 120 ms over 40 windows prints
    // perWindow=3.000ms. Mask preparation is averaged over evaluated masks, and the resample,
    // embedding and PLDA times over valid masks.
    const double fbank = milliseconds(fbankTotal), maskPrep = milliseconds(maskPrepTotal),
                 resample = milliseconds(resampleTotal), embedding = milliseconds(embeddingTotal),
                 plda = milliseconds(pldaTotal);
    return fmt::format("Embedding timings: fbankTotal={:.2f}ms (perWindow={:.3f}ms), maskPrepTotal={:.2f}ms "
                       "(perEval={:.3f}ms), resampleTotal={:.2f}ms (perValid={:.3f}ms), embeddingTotal={:.2f}ms "
                       "(perValid={:.3f}ms), pldaTotal={:.2f}ms (perValid={:.3f}ms), batches(fbank={}, plda={})",
                       fbank, per(fbank, windows), maskPrep, per(maskPrep, evaluatedMasks), resample,
                       per(resample, validMasks), embedding, per(embedding, validMasks), plda, per(plda, validMasks),
                       fbankBatches, pldaBatches);
}

} // namespace murmurik
