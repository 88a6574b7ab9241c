#pragma once
// The offline embedding stand-ins wired to an extractor; the voices are SyntheticVoices' tones.
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "support/speech/diarization/SyntheticOfflineModels.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <cmath>

namespace murmurik::testing {

using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;

// Seconds of one voice.
inline std::vector<float> voiceOnly(Voice voice, double seconds)
{
    // A single entry from 0 to the full length, so every sample of the returned buffer belongs to
    // that one voice.
    return SyntheticVoices::timeline({{voice, 0.0, seconds}}, seconds);
}

struct OfflineStandIns {
    parlane::testing::SyntheticFbankModel fbank;
    parlane::testing::SyntheticOfflineEmbeddingModel embedding;
    parlane::testing::SyntheticPldaModel plda;

    explicit OfflineStandIns(parlane::testing::SyntheticFbankModel::Options fbankOptions = {},
                             parlane::testing::SyntheticOfflineEmbeddingModel::Options embeddingOptions = {},
                             parlane::testing::SyntheticPldaModel::Options pldaOptions = {})
        : fbank(parlane::testing::SyntheticFbankModel::make(std::move(fbankOptions))),
          embedding(parlane::testing::SyntheticOfflineEmbeddingModel::make(std::move(embeddingOptions))),
          plda(parlane::testing::SyntheticPldaModel::make(pldaOptions))
    {
    }
    OfflineEmbeddingExtractor extractor(OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig()) const
    {
        return {fbank.model, embedding.model, PLDATransform(plda.model, {}), std::move(config)};
    }
};

// Sums run in double and stop at the shorter vector, so trailing values in the longer vector are
// ignored.
inline double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += double(a[i]) * b[i];
        na += double(a[i]) * a[i];
        nb += double(b[i]) * b[i];
    }
    return dot / std::sqrt(na * nb);
}

} // namespace murmurik::testing
