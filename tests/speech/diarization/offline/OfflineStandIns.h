#pragma once
// The offline embedding stand-ins wired to an extractor, with voices told apart by level:
// voice A is a run of 0.25, voice B of 0.5.
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "support/speech/diarization/SyntheticOfflineModels.h"

#include <cmath>

namespace murmurik::testing {

inline constexpr float voiceA = 0.25f;
inline constexpr float voiceB = 0.5f;

inline std::array<bool, 3> levelPresence(std::span<const float> samples)
{
    std::array<bool, 3> present{};
    for (const float s : samples) {
        present[0] = present[0] || s == voiceA;
        present[1] = present[1] || s == voiceB;
    }
    return present;
}

struct OfflineStandIns {
    parlane::testing::SyntheticFbankModel fbank;
    parlane::testing::SyntheticEmbeddingModel embedding;
    parlane::testing::SyntheticPldaModel plda;

    explicit OfflineStandIns(parlane::testing::SyntheticFbankModel::Options fbankOptions = {},
                             parlane::testing::SyntheticEmbeddingModel::Options embeddingOptions = {},
                             parlane::testing::SyntheticPldaModel::Options pldaOptions = {})
        : fbank(parlane::testing::SyntheticFbankModel::make(withPresence(std::move(fbankOptions)))),
          embedding(parlane::testing::SyntheticEmbeddingModel::make(std::move(embeddingOptions))),
          plda(parlane::testing::SyntheticPldaModel::make(pldaOptions))
    {
    }
    static parlane::testing::SyntheticFbankModel::Options withPresence(
        parlane::testing::SyntheticFbankModel::Options options)
    {
        options.presence = levelPresence;
        return options;
    }
    OfflineEmbeddingExtractor extractor(OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig()) const
    {
        return {fbank.model, embedding.model, PLDATransform(plda.model, {}), std::move(config)};
    }
};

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
