/*
 * Gives the number of encoder frames needed to cover a sample count, rounding any partial frame
 * up.
 */
#include "speech/recognizer/ASRConstants.h"

#include <cmath>

namespace murmurik::ASRConstants {

std::int64_t calculateEncoderFrames(std::int64_t samples)
{
    // Division is done in double before the ceiling: 16000 samples gives 12.5, so 13 frames; 0
    // samples gives 0.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(samples) / samplesPerEncoderFrame));
}

} // namespace murmurik::ASRConstants
