#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace murmurik {

// Packs float samples into a complete 16-bit mono PCM WAV file, peak-normalised.
struct AudioWAV {
    // Throws std::length_error when the rate or the data size does not fit the header's fields.
    static std::vector<uint8_t> data(std::span<const float> samples, double sampleRate);
};

} // namespace murmurik
