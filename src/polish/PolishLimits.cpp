/*
 * Example: 1000 characters round up to 1002, so the cap is 1002 tokens and the budget is 50.1 s.
 * Any text of up to 384 characters gets a cap of 384 and the 30 s floor.
 */
#include "polish/PolishLimits.h"

#include "platform/language/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace parlane {

PolishLimits polishLimits(std::string_view text)
{
    const double characters = double(platform::unicode::graphemeCount(text));
    const int cap = int(std::max(384.0, 3.0 * std::ceil(characters / 3.0)));
    const double budget = std::min(std::max(0.05 * cap, 30.0), 240.0);
    return {cap, budget};
}

} // namespace parlane
