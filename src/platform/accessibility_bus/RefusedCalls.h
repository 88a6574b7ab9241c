#pragma once
// The reading of the bus relay's table of refused calls (RefusedCalls.txt), by build and program alike; its Qt fence.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform::relay {

struct RefusedCall {
    std::string interface, member;
    std::optional<std::string> arguments; // none: refused whatever it carries
    int from = 0;                          // the first Qt it is refused on, as QT_VERSION_CHECK gives it
    std::optional<int> before;             // the first Qt it is no longer refused on; none: none known
    std::string retiredBy;                 // what in a later Qt retires it; "unknown" where none is known to

    bool refusedOn(int qtVersion) const { return qtVersion >= from && (!before || qtVersion < *before); }
};

// The table's entries, in its order; the first fault, "line N: why", where a line is not an entry, a comment or blank,
// an interface, member or signature is not D-Bus's, a version range is empty, a call comes twice, or there is none.
std::expected<std::vector<RefusedCall>, std::string> readRefusedCalls(std::string_view text);

} // namespace parlane::platform::relay
