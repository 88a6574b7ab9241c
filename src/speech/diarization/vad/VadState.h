#pragma once
// The voice-activity model's recurrent state between consecutive chunks.
#include <cstddef>
#include <vector>

namespace murmurik {

struct VadState {
    static constexpr std::size_t contextLength = 64;
    static constexpr std::size_t stateLength = 128;

    std::vector<float> hiddenState;
    std::vector<float> cellState;
    // The last samples of the previous chunk, after it was brought to the chunk size.
    std::vector<float> context;

    static VadState initial()
    {
        return {std::vector<float>(stateLength, 0.0f), std::vector<float>(stateLength, 0.0f),
                std::vector<float>(contextLength, 0.0f)};
    }

    bool operator==(const VadState&) const = default;
};

} // namespace murmurik
