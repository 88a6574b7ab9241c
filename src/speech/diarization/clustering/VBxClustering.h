#pragma once
// VBx: variational Bayesian refinement of a warm-start speaker labelling over PLDA-projected
// vectors. Every speaker has a Gaussian latent voice print with the PLDA between-speaker
// variances; every vector belongs softly to every speaker. Runs until the evidence lower bound
// (ELBO) stops changing and returns the responsibilities, the speaker weights and hard labels.
#include "speech/common/AppLogger.h"
#include "speech/common/Signposter.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/PLDATransform.h"
#include "speech/diarization/offline/VBxOutput.h"

#include <cstdint>
#include <vector>

namespace murmurik {

struct VBxClustering {
    OfflineDiarizerConfig config;
    PLDATransform pldaTransform;
    AppLogger logger{"OfflineVBx"};
    Signposter signposter{};

    // Never fails: a failure of the inference is logged and the warm start is returned as it is.
    // Labels past the last feature are ignored.
    VBxOutput refine(const std::vector<std::vector<double>>& features, const std::vector<int>& labels) const;

    struct Inference {
        std::vector<double> gamma; // T × S, row-major
        std::vector<double> pi;
        std::vector<double> elbos;
    };
    // gamma: the initial T × S responsibilities. Throws ASRError::processingFailed when a size
    // does not fit the 32-bit products or the feature rows differ in length.
    static Inference runVariationalBayes(const std::vector<std::vector<double>>& features, std::int64_t T,
                                         std::int64_t D, const std::vector<double>& psi, std::vector<double> gamma,
                                         std::int64_t S, std::int64_t maxIterations, double tolerance, double Fa,
                                         double Fb, double smoothing = 7.0);
};

} // namespace murmurik
