#include "platform/accessibility_bus/RelayRules.h"

#include "platform/accessibility_bus/RelayMessages.h"

#include <dbus/dbus.h>

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace parlane::platform::relay {

// RefusedCalls.txt and ServedProperties.txt, written into the build.
extern const std::string_view kRefusedCallsText;
extern const std::string_view kServedPropertiesText;

namespace {

// Qt 6.4's bridge answers Text.GetRangeExtents by asking the text for each character of the range in turn, on the main
// thread: a range from INT_MIN to INT_MAX holds the program for minutes. A screen reader asks for a word or a line.
constexpr std::int32_t kWidestRange = 1 << 16;

// The text and length an EditableText.InsertText call (`bytes`) carries, where it is one; Qt 6.4's bridge resizes the
// text to that length before it inserts it (four GiB for INT_MAX).
std::optional<Refusal> insertRefusal(const MessageFraming::Head& call, std::string_view bytes)
{
    if (call.type != DBUS_MESSAGE_TYPE_METHOD_CALL || call.interface != "org.a11y.atspi.EditableText" ||
        call.member != "InsertText" || call.signature != "isi")
        return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage message(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    dbus_int32_t position = 0, length = 0;
    const char* text = nullptr;
    const bool read = message && dbus_message_get_args(message.get(), &error, DBUS_TYPE_INT32, &position,
                                                       DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &length,
                                                       DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    // UTF-8 holds at least as many bytes as UTF-16 holds units.
    if (read && length >= 0 && std::size_t(length) <= std::strlen(text))
        return std::nullopt;
    return Refusal{DBUS_ERROR_INVALID_ARGS, "a length of at most the text's own"};
}

// A Properties.Get or Set (`bytes`, whose arguments are sound) that names no property the toolkit serves, or sets
// one it only reads: Qt 6.4's bridge answers it as the call its name makes, with the Get's or Set's arguments.
std::optional<Refusal> propertyRefusal(const MessageFraming::Head& call, std::string_view bytes)
{
    const bool get = call.member == "Get" && call.signature == "ss";
    if (call.type != DBUS_MESSAGE_TYPE_METHOD_CALL || call.interface != DBUS_INTERFACE_PROPERTIES ||
        !(get || (call.member == "Set" && call.signature == "ssv")))
        return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage message(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    const char* interface = nullptr;
    const char* name = nullptr;
    const bool read = message && dbus_message_get_args(message.get(), &error, DBUS_TYPE_STRING, &interface,
                                                       DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    if (!read)
        return Refusal{DBUS_ERROR_INVALID_ARGS, "an interface's name and a property's"};
    const auto& served = servedProperties();
    const auto property = std::find_if(served.begin(), served.end(), [&](const ServedProperty& one) {
        return one.interface == interface && one.name == name;
    });
    if (property == served.end())
        return Refusal{DBUS_ERROR_UNKNOWN_PROPERTY,
                       "the toolkit serves no property " + std::string(name) + " of " + interface};
    if (!get && !property->written)
        return Refusal{DBUS_ERROR_PROPERTY_READ_ONLY, std::string(name) + " is read only"};
    return std::nullopt;
}

// The entries of a table written into the build that hold on the Qt the program is built with.
template <typename Entry, typename Read>
std::vector<Entry> tableFor(std::string_view text, const char* what, Read read)
{
    auto entries = read(text);
    if (!entries) { // the build read the same text, and stops where it cannot
        std::fprintf(stderr, "the bus relay's table of %s: %s\n", what, entries.error().c_str());
        std::abort();
    }
    std::erase_if(*entries, [](const Entry& entry) { return !entry.holdsOn(QT_VERSION); });
    return std::move(*entries);
}

} // namespace

const std::vector<RefusedCall>& refusedCalls()
{
    static const auto calls = tableFor<RefusedCall>(kRefusedCallsText, "refused calls", readRefusedCalls);
    return calls;
}

const std::vector<ServedProperty>& servedProperties()
{
    static const auto properties =
        tableFor<ServedProperty>(kServedPropertiesText, "served properties", readServedProperties);
    return properties;
}

std::optional<Refusal> refusal(const MessageFraming::Head& call)
{
    if (call.type != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return std::nullopt;
    for (const RefusedCall& known : refusedCalls()) {
        if (known.interface != call.interface || known.member != call.member)
            continue;
        if (!known.arguments)
            return Refusal{DBUS_ERROR_NOT_SUPPORTED, "the toolkit does not answer " + call.member};
        if (call.signature != *known.arguments)
            return Refusal{DBUS_ERROR_INVALID_ARGS,
                           "the call takes (" + *known.arguments + "), not (" + call.signature + ")"};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Refusal> refusalOf(const MessageFraming::Head& call, std::string_view bytes)
{
    if (auto refused = insertRefusal(call, bytes))
        return refused;
    if (auto refused = propertyRefusal(call, bytes))
        return refused;
    if (call.type != DBUS_MESSAGE_TYPE_METHOD_CALL || call.interface != "org.a11y.atspi.Text" ||
        call.member != "GetRangeExtents" || call.signature != "iiu")
        return std::nullopt;
    // The end -1 is the text's own end, which the bridge reads from the text.
    if (const auto range = textRangeIn(bytes);
        range && range->start >= 0 &&
        (range->end == -1 || (range->end >= range->start && std::int64_t(range->end) - range->start <= kWidestRange)))
        return std::nullopt;
    return Refusal{DBUS_ERROR_INVALID_ARGS, "a range of characters from 0 on, at most " +
                                                std::to_string(kWidestRange) + " of them"};
}

std::string refusalReply(std::uint32_t callSerial, const std::string& caller, const Refusal& refused,
                         std::uint32_t serial)
{
    const char* text = refused.why.c_str();
    const OwnedMessage reply(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    if (!reply || !dbus_message_set_error_name(reply.get(), refused.error) ||
        !dbus_message_set_reply_serial(reply.get(), callSerial) ||
        !dbus_message_set_destination(reply.get(), caller.c_str()) ||
        !dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        return {};
    dbus_message_set_no_reply(reply.get(), true);
    return bytesOf(reply.get(), serial);
}

Waited waitedFor(const MessageFraming::Head& call)
{
    struct Read {
        std::string_view interface, member;
        const char* answer;
    };
    static constexpr Read kRead[] = {
        {DBUS_INTERFACE_DBUS, "Hello", "s"},
        {DBUS_INTERFACE_DBUS, "GetNameOwner", "s"},
        {"org.a11y.atspi.Registry", "GetRegisteredEvents", "a(ss)"},
        {"org.a11y.atspi.Socket", "Embed", "(so)"},
    };
    for (const Read& read : kRead)
        if (call.interface == read.interface && call.member == read.member)
            return {true, read.answer};
    return {call.destination == DBUS_SERVICE_DBUS, nullptr};
}

} // namespace parlane::platform::relay
