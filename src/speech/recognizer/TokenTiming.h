/*
 * Holds one recognised token's text, ID, start and end times and confidence, compared member by
 * member.
 */
#pragma once
#include <cstdint>
#include <string>

namespace murmurik {

// One recognised token.
struct TokenTiming {
    std::string token;
    std::int64_t tokenId = 0;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;

    bool operator==(const TokenTiming&) const = default;
};

} // namespace murmurik
