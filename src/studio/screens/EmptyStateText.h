#pragma once
// The texts of a pane's empty state, as a screen's model gives them to the widget.

#include <string>
#include <string_view>

namespace parlane {

struct EmptyStateText {
    std::string symbol;
    std::string title;
    std::string message;
};

// What the pane says while a list's search finds none of its records: `record` names one ("transcript"), and the
// search shows as typed.
EmptyStateText nothingMatches(std::string_view record, const std::string& search);

} // namespace parlane
