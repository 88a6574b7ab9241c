#pragma once
// Single D-Bus messages as the bus relay reads and writes them: with libdbus, which the toolkit's connection reads
// them with too.

#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform::relay {

// Owns a message of libdbus's.
struct DBusMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using OwnedMessage = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// Empties a buffer of message bytes; a rare large message (a table's every row, megabytes) gives its room back.
void emptied(std::string& buffer);

// A message's bytes as a connection sends them, with serial `serial`.
std::string bytesOf(DBusMessage* message, std::uint32_t serial);

// A text call's range of characters and its third argument ("iiu": start, end, and where to put them or how to count),
// from its `bytes`; none where it does not hold them.
struct TextRange {
    std::int32_t start = 0, end = 0;
    std::uint32_t how = 0;
};
std::optional<TextRange> textRangeIn(std::string_view bytes);

// `reply` (the bytes of a reply that holds an empty array of references, "a(so)") holding instead references to the
// objects of the connection `name` at `paths` (each ended by a NUL), as GetChildren answers; empty where one is no
// object path. Written as the bytes go: libdbus takes a third of a second over 100,000.
std::string withReferences(std::string reply, const std::string& name, std::string_view paths);

// The string a reply holds first (Hello's: the connection's unique name).
std::string firstString(std::string_view bytes);

// A connection's first call, Hello, to the bus.
std::string helloCall();

} // namespace parlane::platform::relay
