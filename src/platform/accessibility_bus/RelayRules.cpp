#include "platform/accessibility_bus/RelayRules.h"

#include "platform/accessibility_bus/RelayMessages.h"

#include <dbus/dbus.h>

#include <cstring>

namespace parlane::platform::relay {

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

} // namespace

std::optional<Refusal> refusal(const MessageFraming::Head& call)
{
    struct Call {
        std::string_view interface, member;
        const char* signature; // none: refused whatever it carries
    };
    static constexpr std::string_view kAtspi = "org.a11y.atspi.";
    static constexpr Call kCalls[] = {
        {DBUS_INTERFACE_PROPERTIES, "Get", "ss"},
        {DBUS_INTERFACE_PROPERTIES, "Set", "ssv"},
        {DBUS_INTERFACE_PROPERTIES, "GetAll", nullptr},
        {"Accessible", "GetChildAtIndex", "i"},
        {"Action", "GetDescription", "i"},
        {"Action", "GetName", "i"},
        {"Action", "GetLocalizedName", "i"},
        {"Action", "GetKeyBinding", "i"},
        {"Action", "DoAction", "i"},
        {"Application", "GetLocale", "u"},
        {"Application", "RegisterEventListener", "s"},
        {"Application", "DeregisterEventListener", "s"},
        {"Component", "Contains", "iiu"},
        {"Component", "GetAccessibleAtPoint", "iiu"},
        {"Component", "GetExtents", "u"},
        {"Component", "GetPosition", "u"},
        {"Component", "SetExtents", "iiiiu"},
        {"Component", "SetPosition", "iiu"},
        {"Component", "SetSize", "ii"},
        {"Component", "ScrollTo", "u"},
        {"Component", "ScrollToPoint", "uii"},
        {"EditableText", "SetTextContents", "s"},
        {"EditableText", "InsertText", "isi"},
        {"EditableText", "CopyText", "ii"},
        {"EditableText", "CutText", "ii"},
        {"EditableText", "DeleteText", "ii"},
        {"EditableText", "PasteText", "i"},
        {"Image", "GetImageExtents", "u"},
        {"Image", "GetImagePosition", "u"},
        {"Selection", "GetSelectedChild", "i"},
        {"Selection", "SelectChild", "i"},
        {"Selection", "DeselectSelectedChild", "i"},
        {"Selection", "IsChildSelected", "i"},
        {"Selection", "DeselectChild", "i"},
        {"Socket", "Embedded", "s"},
        {"Table", "GetAccessibleAt", "ii"},
        {"Table", "GetIndexAt", "ii"},
        {"Table", "GetRowAtIndex", "i"},
        {"Table", "GetColumnAtIndex", "i"},
        {"Table", "GetRowDescription", "i"},
        {"Table", "GetColumnDescription", "i"},
        {"Table", "GetRowExtentAt", "ii"},
        {"Table", "GetColumnExtentAt", "ii"},
        {"Table", "GetRowHeader", "i"},
        {"Table", "GetColumnHeader", "i"},
        {"Table", "IsRowSelected", "i"},
        {"Table", "IsColumnSelected", "i"},
        {"Table", "IsSelected", "ii"},
        {"Table", "AddRowSelection", "i"},
        {"Table", "AddColumnSelection", "i"},
        {"Table", "RemoveRowSelection", "i"},
        {"Table", "RemoveColumnSelection", "i"},
        {"Table", "GetRowColumnExtentsAtIndex", "i"},
        {"Text", "GetStringAtOffset", "iu"},
        {"Text", "GetText", "ii"},
        {"Text", "SetCaretOffset", "i"},
        {"Text", "GetTextBeforeOffset", "iu"},
        {"Text", "GetTextAtOffset", "iu"},
        {"Text", "GetTextAfterOffset", "iu"},
        {"Text", "GetCharacterAtOffset", "i"},
        {"Text", "GetAttributeValue", "is"},
        {"Text", "GetAttributes", "i"},
        {"Text", "GetCharacterExtents", "iu"},
        {"Text", "GetOffsetAtPoint", "iiu"},
        {"Text", "GetSelection", "i"},
        {"Text", "AddSelection", "ii"},
        {"Text", "RemoveSelection", "i"},
        {"Text", "SetSelection", "iii"},
        {"Text", "GetRangeExtents", "iiu"},
        {"Text", "GetBoundedRanges", "iiiiuuu"},
        {"Text", "GetAttributeRun", "ib"},
        {"Text", "ScrollSubstringTo", "iiu"},
        {"Text", "ScrollSubstringToPoint", "iiuii"},
    };
    if (call.type != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return std::nullopt;
    std::string_view interface = call.interface;
    if (interface.starts_with(kAtspi))
        interface.remove_prefix(kAtspi.size());
    else if (interface != DBUS_INTERFACE_PROPERTIES)
        return std::nullopt;
    for (const Call& known : kCalls) {
        if (known.interface != interface || known.member != call.member)
            continue;
        if (!known.signature)
            return Refusal{DBUS_ERROR_NOT_SUPPORTED, "the toolkit does not answer " + call.member};
        if (call.signature != known.signature)
            return Refusal{DBUS_ERROR_INVALID_ARGS,
                           "the call takes (" + std::string(known.signature) + "), not (" + call.signature + ")"};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Refusal> refusalOf(const MessageFraming::Head& call, std::string_view bytes)
{
    if (auto refused = insertRefusal(call, bytes))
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
