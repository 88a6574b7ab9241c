#pragma once

#include <string>

namespace parlane {

// One worked example: the words as spoken and as they should be written.
struct PolishExample {
    std::string transcript;
    std::string polished;

    friend bool operator==(const PolishExample&, const PolishExample&) = default;
};

} // namespace parlane
