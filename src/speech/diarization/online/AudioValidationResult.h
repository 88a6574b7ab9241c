#pragma once
// The outcome of an audio check.
#include <string>
#include <vector>

namespace murmurik {

struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    // In the order they were found.
    std::vector<std::string> issues;
};

} // namespace murmurik
