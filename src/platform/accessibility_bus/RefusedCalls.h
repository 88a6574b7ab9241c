#pragma once
// The reading of the bus relay's tables (RefusedCalls.txt, ServedProperties.txt), by build and program alike; their
// Qt fences.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform::relay {

// The Qts an entry holds for: from `from` (as QT_VERSION_CHECK gives it) up to `before`, not on it; none: no end known.
struct QtRange {
    int from = 0;
    std::optional<int> before;

    bool holdsOn(int qtVersion) const { return qtVersion >= from && (!before || qtVersion < *before); }
};

struct RefusedCall : QtRange {
    std::string interface, member;
    std::optional<std::string> arguments; // none: refused whatever it carries
    std::string retiredBy;                 // what in a later Qt retires it; "unknown" where none is known to

    bool refusedOn(int qtVersion) const { return holdsOn(qtVersion); }
};

// A property of an accessibility interface that the toolkit's bridge (or the relay, for it) answers: a Properties.Get
// that names it passes, and a Set where it is written too.
struct ServedProperty : QtRange {
    std::string interface, name;
    bool written = false;

    bool servedOn(int qtVersion) const { return holdsOn(qtVersion); }
};

// The table's entries, in its order; the first fault, "line N: why", where a line is not an entry, a comment or blank,
// an interface, member or signature is not D-Bus's, a version range is empty, a call comes twice, or there is none.
std::expected<std::vector<RefusedCall>, std::string> readRefusedCalls(std::string_view text);

// The same for the table of served properties: its columns interface, property, access ("read" or "readwrite"), from
// and before.
std::expected<std::vector<ServedProperty>, std::string> readServedProperties(std::string_view text);

} // namespace parlane::platform::relay
