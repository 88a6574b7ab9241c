#pragma once

#include <string_view>

namespace parlane {

// The output-token cap and time budget of one polish.
struct PolishLimits {
    int cap = 0;
    double budget = 0; // seconds

    friend bool operator==(const PolishLimits&, const PolishLimits&) = default;
};

// cap = the text's characters rounded up to a multiple of three, at least 384; budget = 0.05 s per allowed
// token, between 30 and 240 seconds.
PolishLimits polishLimits(std::string_view text);

} // namespace parlane
