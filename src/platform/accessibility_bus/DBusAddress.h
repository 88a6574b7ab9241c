#pragma once
// D-Bus addresses as the look at the accessibility bus and the relay read them: only local sockets are ever used, as
// "unixexec:" runs a program and "tcp:" and the like reach beyond the user's own session.

#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {

// One local socket of a D-Bus address: the address as given, and the socket's name, unescaped (a file's path, or a
// name in the abstract namespace).
struct LocalSocket {
    std::string address;
    bool abstract = false;
    std::string name;
};

// Of a D-Bus address list ("transport:key=value,…;…"), its local sockets ("unix:" with "path=" or "abstract="), in
// order; the parser localSocketAddresses uses too.
std::vector<LocalSocket> localSockets(std::string_view addresses);

// Of a D-Bus address list ("transport:key=value,…;…"), the addresses of local sockets ("unix:" with "path=" or
// "abstract="), in order and joined by ';'; "" when there are none. Any other transport is left out: "unixexec:"
// runs a program, "tcp:" and the like reach beyond the user's own session.
std::string localSocketAddresses(std::string_view addresses);

} // namespace parlane::platform
