#include "platform/accessibility_bus/RelayMessages.h"

namespace parlane::platform::relay {

namespace {

// Room a buffer keeps once emptied.
constexpr std::size_t kKeptRoom = std::size_t(1) << 20;

} // namespace

void emptied(std::string& buffer)
{
    if (buffer.capacity() > kKeptRoom)
        std::string().swap(buffer);
    else
        buffer.clear();
}

std::string bytesOf(DBusMessage* message, std::uint32_t serial)
{
    dbus_message_set_serial(message, serial);
    char* bytes = nullptr;
    int length = 0;
    if (!dbus_message_marshal(message, &bytes, &length))
        return {};
    std::string copy(bytes, std::size_t(length));
    dbus_free(bytes);
    return copy;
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
