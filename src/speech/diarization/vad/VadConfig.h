#pragma once
// Settings of the voice-activity manager.
#include "speech/common/CoreML.h"

namespace murmurik {

struct VadConfig {
    // A chunk at or above this probability counts as voiced; also the speech threshold of segmentation and
    // streaming when no negative threshold is given.
    float defaultThreshold = 0.85f;
    // Kept for callers; no operation reads it.
    bool debugMode = false;
    MLComputeUnits computeUnits = MLComputeUnits::cpuAndNeuralEngine;

    static const VadConfig& defaultConfig()
    {
        static const VadConfig config;
        return config;
    }
};

} // namespace murmurik
