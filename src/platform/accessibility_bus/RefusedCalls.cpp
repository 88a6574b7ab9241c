#include "platform/accessibility_bus/RefusedCalls.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace parlane::platform::relay {

namespace {

constexpr std::string_view kSpace = " \t";

// The next column of `line`, taken from it; empty at its end.
std::string_view column(std::string_view& line)
{
    const auto start = line.find_first_not_of(kSpace);
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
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

} // namespace

std::expected<std::vector<RefusedCall>, std::string> readRefusedCalls(std::string_view text)
{
    std::vector<RefusedCall> calls;
    std::set<std::pair<std::string, std::string>> seen;
    int number = 0;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        const auto fault = [number](std::string_view why) {
            return std::unexpected("line " + std::to_string(number) + ": " + std::string(why));
        };
        if (line.find_first_not_of(kSpace) == std::string_view::npos || line.front() == '#')
            continue;
        RefusedCall call;
        call.interface = column(line);
        call.member = column(line);
        const std::string_view arguments = column(line);
        const std::string_view from = column(line);
        const std::string_view before = column(line);
        const auto note = line.find_first_not_of(kSpace);
        if (note == std::string_view::npos)
            return fault("an entry has six columns: interface, member, arguments, from, before, retired-by");
        call.retiredBy = line.substr(note);
        if (!dbus_validate_interface(call.interface.c_str(), nullptr))
            return fault("\"" + call.interface + "\" is not an interface's name");
        if (!dbus_validate_member(call.member.c_str(), nullptr))
            return fault("\"" + call.member + "\" is not a member's name");
        if (arguments != "*") {
            call.arguments = std::string(arguments);
            if (!dbus_signature_validate(call.arguments->c_str(), nullptr))
                return fault("\"" + *call.arguments + "\" is not a signature (\"*\": whatever the call carries)");
        }
        const auto first = version(from);
        if (!first)
            return fault("\"" + std::string(from) + "\" is not a Qt version (6.4, 6.4.2)");
        call.from = *first;
        if (before != "-") {
            call.before = version(before);
            if (!call.before)
                return fault("\"" + std::string(before) + "\" is not a Qt version, or \"-\"");
            if (*call.before <= call.from)
                return fault("no Qt lies between from and before");
        }
        if (!seen.emplace(call.interface, call.member).second)
            return fault(call.interface + "." + call.member + " comes twice");
        calls.push_back(std::move(call));
    }
    if (calls.empty())
        return std::unexpected(std::string("no calls"));
    return calls;
}

} // namespace parlane::platform::relay
