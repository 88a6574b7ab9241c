#pragma once
// Fixed audio and model dimensions of the recognizer.
#include <cstdint>

namespace murmurik::ASRConstants {

inline constexpr int melHopSize = 160;
inline constexpr int encoderSubsampling = 8;
inline constexpr int encoderHiddenSize = 1024;
inline constexpr int decoderHiddenSize = 640;
inline constexpr int samplesPerEncoderFrame = 1280;
// Seconds an encoder frame lasts at 16 kHz.
inline constexpr double secondsPerEncoderFrame = 0.08;
// Declared beside the dimensions; nothing reads it.
inline constexpr double reservedSeconds = 0.15;
// Tokens after which the cached prediction-network output is not carried to the next chunk, and which are not
// repeated across a chunk boundary.
inline constexpr int dropCacheTokens[] = {7883, 7952, 7948};

// Encoder frames that cover the samples: ceil(samples / 1280).
std::int64_t calculateEncoderFrames(std::int64_t samples);

} // namespace murmurik::ASRConstants
