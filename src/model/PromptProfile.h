#pragma once

#include "model/PolishExample.h"
#include "model/StyleAllowance.h"
#include "model/StyleID.h"

#include <algorithm>
#include <string>
#include <vector>

namespace parlane {

// The part of a Style that the polish engine turns into a prompt.
struct PromptProfile {
    StyleID id;
    std::string overlay;
    std::vector<PolishExample> examples;
    std::vector<StyleAllowance> allowances;

    bool allows(StyleAllowance allowance) const { return std::ranges::find(allowances, allowance) != allowances.end(); }

    friend bool operator==(const PromptProfile&, const PromptProfile&) = default;
};

} // namespace parlane
