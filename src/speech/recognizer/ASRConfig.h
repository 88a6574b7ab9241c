#pragma once
#include "speech/recognizer/TdtConfig.h"

#include <cstdint>

namespace murmurik {

// Settings a recognizer is made with.
struct ASRConfig {
    std::int64_t sampleRate = 16000;
    TdtConfig tdtConfig;

    // Sample rate 16000 with the decoder's default settings; every call is a fresh copy.
    static ASRConfig defaultConfig() { return ASRConfig{}; }
    bool operator==(const ASRConfig&) const = default;
};

} // namespace murmurik
