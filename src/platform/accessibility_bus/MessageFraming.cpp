#include "platform/accessibility_bus/MessageFraming.h"

#include "platform/accessibility_bus/RelayMessages.h"

#include <dbus/dbus.h>

#include <algorithm>

namespace parlane::platform {

namespace {

// The D-Bus limit: a message of at most 128 MiB.
constexpr std::uint64_t kLargestMessage = std::uint64_t(1) << 27;

} // namespace

using relay::emptied;
using relay::OwnedMessage;

bool MessageFraming::read(std::string_view bytes, const std::function<void(const Head&, std::string_view)>& onMessage)
{
    while (!broken_ && !bytes.empty()) {
        const std::size_t wanted = size_ > 0 ? size_ : kFixedHeader;
        const std::size_t taken = std::min(wanted - message_.size(), bytes.size());
        message_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (message_.size() < wanted)
            break;
        if (size_ == 0) {
            // The fixed header: the byte order, and the lengths of the header's fields and of the body.
            const int needed = dbus_message_demarshal_bytes_needed(message_.data(), int(message_.size()));
            if (needed < int(kFixedHeader) || std::uint64_t(needed) > kLargestMessage) {
                broken_ = true;
                break;
            }
            size_ = std::size_t(needed);
            if (size_ > message_.size())
                continue;
        }
        broken_ = !pass(onMessage);
        emptied(message_);
        size_ = 0;
    }
    return !broken_;
}

bool MessageFraming::pass(const std::function<void(const Head&, std::string_view)>& onMessage) const
{
    // Read as the receiving connection's libdbus reads it: the header's fields, the body against its signature, and
    // the descriptors the UNIX_FDS field asks for, of which none came.
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage message(dbus_message_demarshal(message_.data(), int(message_.size()), &error));
    dbus_error_free(&error);
    if (!message)
        return false;
    const auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
    Head head;
    head.type = std::uint8_t(dbus_message_get_type(message.get()));
    head.replyExpected = head.type == DBUS_MESSAGE_TYPE_METHOD_CALL && !dbus_message_get_no_reply(message.get());
    head.serial = dbus_message_get_serial(message.get());
    if (head.type == DBUS_MESSAGE_TYPE_METHOD_RETURN || head.type == DBUS_MESSAGE_TYPE_ERROR)
        head.replySerial = dbus_message_get_reply_serial(message.get());
    head.sender = text(dbus_message_get_sender(message.get()));
    head.destination = text(dbus_message_get_destination(message.get()));
    head.path = text(dbus_message_get_path(message.get()));
    head.interface = text(dbus_message_get_interface(message.get()));
    head.member = text(dbus_message_get_member(message.get()));
    head.signature = text(dbus_message_get_signature(message.get()));
    // A descriptor's index, where none pass.
    if (head.signature.find(char(DBUS_TYPE_UNIX_FD)) != std::string::npos)
        return false;
    onMessage(head, message_);
    return true;
}

} // namespace parlane::platform
