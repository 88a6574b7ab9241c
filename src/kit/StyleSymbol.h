#pragma once
// The symbol that stands for a Style, by its id (compared exactly, case included).

#include <string>
#include <string_view>

namespace parlane {

std::string styleSymbolName(std::string_view styleID);

} // namespace parlane
