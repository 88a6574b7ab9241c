#pragma once
#include <cstdint>
#include <cstring>

namespace murmurik {

// Copies n floats between strided runs: one block move when both strides are 1
// (nothing when the runs coincide), else element by element.
inline void stridedCopy(const float* source, std::int64_t sourceStride, float* destination,
                        std::int64_t destinationStride, std::int64_t n)
{
    if (sourceStride == 1 && destinationStride == 1) {
        if (source != destination)
            std::memmove(destination, source, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    for (std::int64_t i = 0; i < n; ++i)
        destination[i * destinationStride] = source[i * sourceStride];
}

} // namespace murmurik
