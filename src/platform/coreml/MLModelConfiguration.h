#pragma once

namespace parlane::platform {

enum class MLComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

// Settings a model is loaded with. Every model here runs on the CPU; the
// settings are kept so that callers can read back what they asked for.
struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
};

} // namespace parlane::platform
