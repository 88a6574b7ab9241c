/*
 * Parses two text tables of whitespace-separated columns. One lists refused calls (interface,
 * member, argument signature or "*", Qt range, and a retired-by note that takes the rest of the
 * line); the other lists served properties (interface, name, access, Qt range). readTable splits
 * the lines, skips blank ones and comments, hands each line to an entry reader, and refuses a
 * repeated interface and name; the first fault ends the read as "line N: …".
 */
#include "platform/accessibility_bus/RefusedCalls.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace parlane::platform::relay {

namespace {

// Columns are separated by spaces and tabs only.
constexpr std::string_view kSpace = " \t";

// The next column of `line`, taken from it; empty at its end.
std::string_view column(std::string_view& line)
{
    const auto start = line.find_first_not_of(kSpace);
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    // `line` is left at the separator after the column, so the next call, or the retired-by note,
    // reads on from there.
    line.remove_prefix(start);
    const auto end = std::min(line.find_first_of(kSpace), line.size());
    const std::string_view taken = line.substr(0, end);
    line.remove_prefix(end);
    return taken;
}

// "6.4" or "6.4.2", as QT_VERSION_CHECK gives it.
std::optional<int> version(std::string_view text)
{
    int parts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parts[count]);
        if (error != std::errc() || end == text.data() || parts[count] < 0 || parts[count] > 255)
            return std::nullopt;
        ++count;
        text.remove_prefix(std::size_t(end - text.data()));
        if (text.empty())
            break;
        if (text.front() != '.')
            return std::nullopt;
        text.remove_prefix(1);
    }
    if (count < 2 || !text.empty())
        return std::nullopt;
    return (parts[0] << 16) | (parts[1] << 8) | parts[2];
}

// The columns `from` and `before` of an entry, as `range`; the fault where they are not a range of Qts.
std::optional<std::string> readRange(std::string_view from, std::string_view before, QtRange& range)
{
    const auto first = version(from);
    if (!first)
        return "\"" + std::string(from) + "\" is not a Qt version (6.4, 6.4.2)";
    range.from = *first;
    // "-" leaves range.before as it was: the range has no upper end.
    if (before != "-") {
        range.before = version(before);
        if (!range.before)
            return "\"" + std::string(before) + "\" is not a Qt version, or \"-\"";
        // `before` must come after `from`: "6.4 6.4" is refused.
        if (*range.before <= range.from)
            return std::string("no Qt lies between from and before");
    }
    return std::nullopt;
}

// The fault where `interface` and `member` are not D-Bus's names.
std::optional<std::string> namesFault(const std::string& interface, const std::string& member)
{
    if (!dbus_validate_interface(interface.c_str(), nullptr))
        return "\"" + interface + "\" is not an interface's name";
    if (!dbus_validate_member(member.c_str(), nullptr))
        return "\"" + member + "\" is not a member's name";
    return std::nullopt;
}

const std::string& nameOf(const RefusedCall& call)
{
    return call.member;
}
const std::string& nameOf(const ServedProperty& property)
{
    return property.name;
}

// The entries of a table, each line that is neither blank nor a comment read by `entry` (which says its fault, or
// none), each named once by its interface and member.
template <typename Entry, typename Read>
std::expected<std::vector<Entry>, std::string> readTable(std::string_view text, std::string_view none, Read entry)
{
    std::vector<Entry> entries;
    std::set<std::pair<std::string, std::string>> seen;
    // Counts every line, blank lines and comments too, so the number in a fault matches the line
    // in the text.
    int number = 0;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        // A comment starts at the line's first byte; an indented '#' is read as an entry.
        if (line.find_first_not_of(kSpace) == std::string_view::npos || line.front() == '#')
            continue;
        Entry read;
        std::optional<std::string> fault = entry(line, read);
        // Duplicates are checked only for entries with no other fault, by interface and name
        // together, so one member may appear under two interfaces.
        if (!fault && !seen.emplace(read.interface, nameOf(read)).second)
            fault = read.interface + "." + nameOf(read) + " comes twice";
        if (fault)
            return std::unexpected("line " + std::to_string(number) + ": " + *fault);
        entries.push_back(std::move(read));
    }
    // A text of only blank lines and comments is refused, with `none` as its fault.
    if (entries.empty())
        return std::unexpected(std::string(none));
    return entries;
}

} // namespace

std::expected<std::vector<RefusedCall>, std::string> readRefusedCalls(std::string_view text)
{
    return readTable<RefusedCall>(
        text, "no calls", [](std::string_view line, RefusedCall& call) -> std::optional<std::string> {
            call.interface = column(line);
            call.member = column(line);
            const std::string_view arguments = column(line);
            const std::string_view from = column(line);
            const std::string_view before = column(line);
            // The note is the rest of the line from its first non-space, spaces included: "… 6.4 -
            // see the relay" gives "see the relay". A line with fewer than six columns has nothing
            // left here.
            const auto note = line.find_first_not_of(kSpace);
            if (note == std::string_view::npos)
                return "an entry has six columns: interface, member, arguments, from, before, retired-by";
            call.retiredBy = line.substr(note);
            if (auto fault = namesFault(call.interface, call.member))
                return fault;
            // "*" leaves call.arguments as it was, meaning whatever the call carries; any other
            // value must be a valid signature, such as "ii".
            if (arguments != "*") {
                call.arguments = std::string(arguments);
                if (!dbus_signature_validate(call.arguments->c_str(), nullptr))
                    return "\"" + *call.arguments + "\" is not a signature (\"*\": whatever the call carries)";
            }
            return readRange(from, before, call);
        });
}

std::expected<std::vector<ServedProperty>, std::string> readServedProperties(std::string_view text)
{
    return readTable<ServedProperty>(
        text, "no properties", [](std::string_view line, ServedProperty& property) -> std::optional<std::string> {
            property.interface = column(line);
            property.name = column(line);
            const std::string_view access = column(line);
            const std::string_view from = column(line);
            const std::string_view before = column(line);
            // An empty `before` means fewer than five columns; anything after it would be a sixth.
            if (before.empty() || line.find_first_not_of(kSpace) != std::string_view::npos)
                return "an entry has five columns: interface, property, access, from, before";
            if (auto fault = namesFault(property.interface, property.name))
                return fault;
            if (access != "read" && access != "readwrite")
                return "\"" + std::string(access) + "\" is no access: \"read\" or \"readwrite\"";
            // "read" gives written == false.
            property.written = access == "readwrite";
            return readRange(from, before, property);
        });
}

} // namespace parlane::platform::relay
