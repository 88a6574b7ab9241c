/*
 * Converts libdbus messages to and from the bytes a connection sends: marshalling with a chosen
 * serial, reading a text call's range or a reply's first string, and building Hello. It also
 * splices object references straight into a reply's bytes, so long child lists skip libdbus.
 */
#include "platform/accessibility_bus/RelayMessages.h"

namespace parlane::platform::relay {

namespace {

// Room a buffer keeps once emptied.
constexpr std::size_t kKeptRoom = std::size_t(1) << 20;

} // namespace

void emptied(std::string& buffer)
{
    // A buffer that grew past 1 MiB (kKeptRoom) is swapped with a fresh string so its memory is
    // released; a smaller one keeps its capacity for reuse.
    if (buffer.capacity() > kKeptRoom)
        std::string().swap(buffer);
    else
        buffer.clear();
}

std::string bytesOf(DBusMessage* message, std::uint32_t serial)
{
    // The serial is set on the message before marshalling so it appears in the returned bytes; the
    // result is empty where marshalling fails, and libdbus's buffer is freed once copied.
    dbus_message_set_serial(message, serial);
    char* bytes = nullptr;
    int length = 0;
    if (!dbus_message_marshal(message, &bytes, &length))
        return {};
    std::string copy(bytes, std::size_t(length));
    dbus_free(bytes);
    return copy;
}

std::string withReferences(std::string reply, const std::string& name, std::string_view paths)
{
    // The fixed header: byte order, type, flags, version, the body's length, the serial; the body follows the header
    // fields, at a multiple of 8.
    constexpr std::size_t kBodyLength = 4, kEmptyArrayBody = 8;
    // The reply needs 16 bytes of header plus the 8 an empty a(so) body takes: the array's 4-byte
    // length and padding to the struct's 8-byte alignment. Those 8 bytes are cut off and rebuilt
    // below, in whichever of D-Bus's two byte orders the reply uses.
    if (reply.size() < 16 + kEmptyArrayBody || (reply[0] != 'l' && reply[0] != 'B') ||
        !dbus_validate_utf8(name.c_str(), nullptr))
        return {};
    const bool little = reply[0] == 'l';
    const auto put = [little](std::string& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char(little ? value >> (8 * i) : value >> (8 * (3 - i)));
    };
    const auto append = [&](std::string& bytes, std::uint32_t value) {
        bytes.append(4, '\0');
        put(bytes, bytes.size() - 4, value);
    };
    const auto pad = [](std::string& bytes, std::size_t to) { bytes.append((to - bytes.size() % to) % to, '\0'); };
    reply.resize(reply.size() - kEmptyArrayBody);
    const std::size_t body = reply.size();
    reply.reserve(body + 8 + paths.size() + (paths.size() / 20 + 1) * (name.size() + 16));
    // Example, with the body at offset B (a multiple of 8), name ":1.5" and the one path "/a":
    // elements start at B+8 and the element ends at B+27, so the array length is 19 and the body
    // length 27.
    append(reply, 0); // the array's length, once known
    pad(reply, 8);
    const std::size_t first = reply.size();
    for (std::size_t at = 0; at < paths.size();) {
        const std::size_t end = paths.find('\0', at);
        // A path with no closing NUL, or one that is not a valid object path, gives up the whole
        // rewrite.
        if (end == std::string_view::npos || !dbus_validate_path(paths.data() + at, nullptr))
            return {};
        pad(reply, 8);
        append(reply, std::uint32_t(name.size()));
        reply.append(name.c_str(), name.size() + 1);
        pad(reply, 4);
        append(reply, std::uint32_t(end - at));
        reply.append(paths.data() + at, end - at + 1);
        at = end + 1;
    }
    put(reply, body, std::uint32_t(reply.size() - first));
    // The body length is counted from where the array began, so this holds only while the body is
    // that array alone.
    put(reply, kBodyLength, std::uint32_t(reply.size() - body));
    return reply;
}

std::optional<TextRange> textRangeIn(std::string_view bytes)
{
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage call(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    dbus_int32_t start = 0, end = 0;
    dbus_uint32_t how = 0;
    const bool read = call && dbus_message_get_args(call.get(), &error, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                                    DBUS_TYPE_UINT32, &how, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    return read ? std::optional(TextRange{start, end, how}) : std::nullopt;
}

std::string firstString(std::string_view bytes)
{
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage reply(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    const char* value = nullptr;
    const bool read =
        reply && dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    return read && value ? std::string(value) : std::string();
}

std::string helloCall()
{
    const OwnedMessage hello(
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    return hello ? bytesOf(hello.get(), 1) : std::string();
}

} // namespace parlane::platform::relay
