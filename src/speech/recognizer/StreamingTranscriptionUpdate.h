#pragma once
#include "speech/recognizer/TokenTiming.h"

#include <chrono>
#include <string>
#include <vector>

namespace murmurik {

// What one recognised window of a live stream published.
struct StreamingTranscriptionUpdate {
    std::string text;
    bool isConfirmed = false;
    float confidence = 0;
    std::chrono::system_clock::time_point timestamp;
    std::vector<int> tokenIds;
    std::vector<TokenTiming> tokenTimings;

    // The token texts of tokenTimings, in order.
    std::vector<std::string> tokens() const
    {
        std::vector<std::string> texts;
        texts.reserve(tokenTimings.size());
        for (const auto& timing : tokenTimings)
            texts.push_back(timing.token);
        return texts;
    }
};

} // namespace murmurik
