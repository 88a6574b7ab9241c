#include "platform/accessibility_bus/DBusAddress.h"

#include "platform/log/Logger.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace parlane::platform {

namespace {

const Logger& addressLogger()
{
    // The category the paste's look has always logged these lines under.
    static const Logger log("AccessibleFocus");
    return log;
}

// Whether `value` is an address's value as D-Bus writes one: bytes other than ',' ';' '=' and controls, '%' before
// two hex digits.
bool addressValue(std::string_view value)
{
    if (value.empty())
        return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte <= ' ' || byte == 0x7f || value[i] == ',' || value[i] == '=')
            return false;
        if (value[i] == '%' &&
            (i + 2 >= value.size() || !std::isxdigit(static_cast<unsigned char>(value[i + 1])) ||
             !std::isxdigit(static_cast<unsigned char>(value[i + 2]))))
            return false;
    }
    return true;
}

// Of `value` (checked by addressValue), the bytes it stands for: "%2d" is '-'.
std::string unescaped(std::string_view value)
{
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%') {
            bytes += char(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return bytes;
}

// The socket of `address` (one of a list) where it is a local socket's: "unix:" with one "path=" or "abstract="
// among its keys.
std::optional<LocalSocket> localSocket(std::string_view address)
{
    if (!address.starts_with("unix:"))
        return std::nullopt;
    std::string_view rest = address.substr(5);
    std::optional<LocalSocket> socket;
    while (!rest.empty()) {
        const std::string_view pair = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0 || !addressValue(pair.substr(equals + 1)))
            return std::nullopt;
        const std::string_view key = pair.substr(0, equals);
        if (key == "path" || key == "abstract") {
            if (socket)
                return std::nullopt;
            socket = LocalSocket{std::string(address), key == "abstract", unescaped(pair.substr(equals + 1))};
        } else if (key != "guid") {
            return std::nullopt; // "tmpdir=", "runtime=" and the like are where a bus listens, not where it is
        }
    }
    return socket;
}

} // namespace

std::vector<LocalSocket> localSockets(std::string_view addresses)
{
    std::vector<LocalSocket> sockets;
    while (!addresses.empty()) {
        const std::string_view address = addresses.substr(0, addresses.find(';'));
        addresses.remove_prefix(std::min(addresses.size(), address.size() + 1));
        if (address.empty())
            continue;
        if (auto socket = localSocket(address))
            sockets.push_back(std::move(*socket));
        else
            addressLogger().logf(LogLevel::debug, "the accessibility bus's address \"{}\" is not a local socket's: not used",
                          address);
    }
    return sockets;
}

std::string localSocketAddresses(std::string_view addresses)
{
    std::string local;
    for (const LocalSocket& socket : localSockets(addresses)) {
        if (!local.empty())
            local += ';';
        local += socket.address;
    }
    return local;
}

} // namespace parlane::platform
