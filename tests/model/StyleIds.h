#pragma once
// The ids of a list of Styles, in order: what roster and vocabulary tests compare.

#include "model/Style.h"

#include <string>
#include <vector>

namespace parlane::testing {

inline std::vector<std::string> ids(const std::vector<Style>& styles)
{
    std::vector<std::string> out;
    for (const auto& style : styles)
        out.push_back(style.id.rawValue);
    return out;
}

} // namespace parlane::testing
