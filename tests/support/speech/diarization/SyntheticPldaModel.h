#pragma once
// A stand-in PLDA projection model ("PldaRho.mlmodelc"): input "embeddings" float32
// [n, 256], n from 1 to 32; output "rho" float32 [n, 128] with rho_j = 2 * x_{2j}.
// Voices whose energy sits in different even coordinates keep apart in rho, at about
// the scale of real PLDA features.
#include "platform/coreml/MLModel.h"
#include "support/RunLog.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace parlane::testing {

// One call of the model: its batch rows, and whether the whole input was zeros (a warm-up).
struct PldaRun {
    std::int64_t rows = 0;
    bool zeros = false;
};
using PldaLog = RunLog<PldaRun>;

struct SyntheticPldaModel {
    enum class Rho { normal, missing, oneShort, float16 };
    struct Options {
        Rho rho = Rho::normal;
        // The k-th call (from 1) throws; 0: none does.
        int failOnCall = 0;
    };

    platform::MLModel model;
    std::shared_ptr<PldaLog> log = std::make_shared<PldaLog>();

    static SyntheticPldaModel make(Options options);
    static SyntheticPldaModel make() { return make(Options{}); }

    // The projection the model computes, for checking rows by hand.
    static std::vector<double> expectedRho(const std::vector<float>& embedding);
};

} // namespace parlane::testing
