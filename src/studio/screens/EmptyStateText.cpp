#include "studio/screens/EmptyStateText.h"

namespace parlane {

// The record "replacement" with the search "ost" gives "No replacement contains “ost”.".
EmptyStateText nothingMatches(std::string_view record, const std::string& search)
{
    return {"magnifyingglass", "Nothing matches", "No " + std::string(record) + " contains “" + search + "”."};
}

} // namespace parlane
