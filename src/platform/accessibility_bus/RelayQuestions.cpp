/*
 * Recognises which of the bus's calls the relay's answerers take, turning a call's head and bytes
 * into a scroll, a text question or a table question, and decides which table questions are handed
 * over. It also reads and rewrites the toolkit's replies: whether one says its object is a table,
 * an interface list that gains Selection beside Table, and a role reply turned into a menu's. Each
 * reader checks the head's type, interface, member and signature before demarshalling; a mismatch
 * or unreadable argument gives none or an empty string, leaving the message to the toolkit as it
 * was.
 */
#include "platform/accessibility_bus/RelayQuestions.h"

#include "platform/accessibility_bus/MenuRoles.h"
#include "platform/accessibility_bus/RelayMessages.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace parlane::platform::relay {

std::optional<TextScroll> textScrollIn(const MessageFraming::Head& head, std::string_view bytes)
{
    // Only a ScrollSubstringTo call with arguments iiu, from a named sender to a named object, is
    // taken; its third argument is read but not kept.
    if (head.type != DBUS_MESSAGE_TYPE_METHOD_CALL || head.interface != "org.a11y.atspi.Text" ||
        head.member != "ScrollSubstringTo" || head.signature != "iiu" || head.sender.empty() || head.path.empty())
        return std::nullopt;
    const auto range = textRangeIn(bytes);
    if (!range)
        return std::nullopt;
    return TextScroll{head.path, range->start, range->end};
}

namespace {

// The boundary a text call asks by, from its member and its second argument; none where the toolkit answers it as
// asked (a start form), or nothing answers it (an unknown one, which the toolkit refuses).
std::optional<TextBoundary> boundaryAskedBy(std::string_view member, std::uint32_t asked)
{
    // For GetStringAtOffset the second argument indexes kGranularities: 1 gives wordStart, and 5
    // or more gives none.
    if (member == "GetStringAtOffset") {
        // A granularity runs from one item's start to the next one's.
        static constexpr TextBoundary kGranularities[] = {TextBoundary::character, TextBoundary::wordStart,
                                                          TextBoundary::sentenceStart, TextBoundary::lineStart,
                                                          TextBoundary::paragraph};
        return asked < std::size(kGranularities) ? std::optional(kGranularities[asked]) : std::nullopt;
    }
    // The other members ask by a boundary's numeric value; only the three end forms are taken, so
    // a start form or an unknown value falls through to none.
    for (const TextBoundary end : {TextBoundary::wordEnd, TextBoundary::sentenceEnd, TextBoundary::lineEnd})
        if (asked == std::uint32_t(end))
            return end;
    return std::nullopt;
}

} // namespace

std::optional<TextQuestion> textQuestionIn(const MessageFraming::Head& head, std::string_view bytes)
{
    static constexpr std::pair<std::string_view, TextItem> kMembers[] = {
        {"GetTextBeforeOffset", TextItem::before},
        {"GetTextAtOffset", TextItem::at},
        {"GetTextAfterOffset", TextItem::after},
        {"GetStringAtOffset", TextItem::at},
    };
    // GetStringAtOffset shares TextItem::at with GetTextAtOffset and differs only in how its
    // second argument maps to a boundary.
    if (head.type != DBUS_MESSAGE_TYPE_METHOD_CALL || head.interface != "org.a11y.atspi.Text" ||
        head.signature != "iu" || head.sender.empty() || head.path.empty())
        return std::nullopt;
    const auto member = std::find_if(std::begin(kMembers), std::end(kMembers),
                                     [&](const auto& known) { return head.member == known.first; });
    if (member == std::end(kMembers))
        return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage call(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    dbus_int32_t offset = 0;
    dbus_uint32_t asked = 0;
    const bool read = call &&
        dbus_message_get_args(call.get(), &error, DBUS_TYPE_INT32, &offset, DBUS_TYPE_UINT32, &asked,
                              DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    // A call whose arguments cannot be read, or whose boundary is none, stays with the toolkit.
    const auto boundary = read ? boundaryAskedBy(head.member, asked) : std::nullopt;
    if (!boundary)
        return std::nullopt;
    return TextQuestion{head.path, member->second, offset, *boundary};
}

std::optional<TableQuestion> tableQuestionIn(const MessageFraming::Head& head, std::string_view bytes)
{
    using Asked = TableQuestion::Asked;
    struct Indexed {
        std::string_view interface, member;
        const char* signature;
        Asked asked;
    };
    // Calls that take indices, matched on interface, member and exact signature; the signature
    // decides below whether one index or a row and a column are read.
    static constexpr Indexed kIndexed[] = {
        {kSelection, "GetSelectedChild", "i", Asked::selectedChild},
        {kSelection, "IsChildSelected", "i", Asked::childSelected},
        {kTable, "GetRowExtentAt", "ii", Asked::rowExtent},
        {kTable, "GetColumnExtentAt", "ii", Asked::columnExtent},
        {kTable, "IsSelected", "ii", Asked::cellSelected},
        {kTable, "GetRowColumnExtentsAtIndex", "i", Asked::childExtents},
    };
    if (head.type != DBUS_MESSAGE_TYPE_METHOD_CALL || head.sender.empty() || head.path.empty())
        return std::nullopt;
    // GetChildren carries no arguments, so it is recognised from the head alone, without
    // demarshalling.
    if (head.interface == "org.a11y.atspi.Accessible" && head.member == "GetChildren" && head.signature.empty())
        return TableQuestion{head.path, Asked::children};
    // A Properties call is considered only as Get with ss or Set with ssv; which property it names
    // is checked after demarshalling.
    const bool property = head.interface == DBUS_INTERFACE_PROPERTIES &&
        ((head.member == "Get" && head.signature == "ss") || (head.member == "Set" && head.signature == "ssv"));
    const auto indexed = std::find_if(std::begin(kIndexed), std::end(kIndexed), [&](const Indexed& known) {
        return head.interface == known.interface && head.member == known.member && head.signature == known.signature;
    });
    // Any other call of the Table interface: whether the object is a table.
    if (!property && indexed == std::end(kIndexed))
        return head.interface == kTable ? std::optional(TableQuestion{head.path, Asked::table}) : std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage call(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    TableQuestion question{head.path};
    bool read = false;
    // Taken are a Get of Selection's NSelectedChildren, which keeps the asked that
    // TableQuestion{head.path} starts with, and any Get or Set of a Table property, which becomes
    // Asked::table; a Set on Selection, or any other interface, reads as false.
    if (call && property) {
        const char* interface = nullptr;
        const char* name = nullptr;
        read = dbus_message_get_args(call.get(), &error, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                     DBUS_TYPE_INVALID) &&
               ((head.member == "Get" && std::string_view(interface) == kSelection &&
                 std::string_view(name) == "NSelectedChildren") ||
                std::string_view(interface) == kTable);
        if (read && std::string_view(interface) == kTable)
            question.asked = Asked::table;
    } else if (call && std::string_view(indexed->signature) == "ii") {
        dbus_int32_t row = 0, column = 0;
        read = dbus_message_get_args(call.get(), &error, DBUS_TYPE_INT32, &row, DBUS_TYPE_INT32, &column,
                                     DBUS_TYPE_INVALID);
        question.asked = indexed->asked;
        question.row = row;
        question.column = column;
    } else if (call) {
        dbus_int32_t index = 0;
        read = dbus_message_get_args(call.get(), &error, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
        question.asked = indexed->asked;
        question.index = index;
    }
    dbus_error_free(&error);
    // A failed demarshal leaves read false, so an unparsable call is none too.
    return read ? std::optional(question) : std::nullopt;
}

bool handedOver(TableQuestion::Asked asked, const TablesAnswered& answered, bool table)
{
    using Asked = TableQuestion::Asked;
    // Selection's questions follow answered.selection; the cell questions and the plain
    // is-it-a-table check follow answered.cells. Children are handed over only when
    // answered.children is set and the object is already known to be a table, so other objects'
    // GetChildren stay with the toolkit.
    switch (asked) {
    case Asked::count:
    case Asked::selectedChild:
    case Asked::childSelected: return answered.selection;
    case Asked::rowExtent:
    case Asked::columnExtent:
    case Asked::cellSelected:
    case Asked::childExtents:
    case Asked::table: return answered.cells;
    case Asked::children: return answered.children && table;
    }
    return false;
}

bool saysTable(std::string_view member, std::string_view bytes)
{
    // AT-SPI's role of a table (ATSPI_ROLE_TABLE), and its name as the toolkit's bridge gives it.
    constexpr dbus_uint32_t kTableRole = 55;
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage reply(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    bool table = false;
    // `member` chooses how the reply is read: an interface list containing Table, a role equal to
    // kTableRole, or a role name "table"; any other member, or an unreadable reply, gives false.
    if (reply && member == "GetInterfaces") {
        char** names = nullptr;
        int count = 0;
        if (dbus_message_get_args(reply.get(), &error, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count,
                                  DBUS_TYPE_INVALID)) {
            table = std::any_of(names, names + count,
                                [](const char* name) { return std::string_view(name) == "org.a11y.atspi.Table"; });
            // libdbus allocates the array it returns for an ARRAY of STRING, so it is freed here
            // once scanned.
            dbus_free_string_array(names);
        }
    } else if (reply && member == "GetRole") {
        dbus_uint32_t role = 0;
        table = dbus_message_get_args(reply.get(), &error, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID) &&
                role == kTableRole;
    } else if (reply && member == "GetRoleName") {
        const char* name = nullptr;
        table = dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                std::string_view(name) == "table";
    }
    dbus_error_free(&error);
    return table;
}

std::string withSelection(std::string_view bytes, std::uint32_t serial)
{
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage reply(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    char** names = nullptr;
    int count = 0;
    const bool read = reply && dbus_message_get_args(reply.get(), &error, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names,
                                                     &count, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    if (!read)
        return {};
    // offered points into names, so names is freed only after the rewritten reply is marshalled.
    std::vector<const char*> offered(names, names + count);
    const auto offers = [&](std::string_view name) {
        return std::any_of(offered.begin(), offered.end(), [&](const char* one) { return name == one; });
    };
    std::string rewritten;
    // Only a list that offers Table without Selection is rewritten, with Selection appended;
    // otherwise, or where building the copy fails, the result is empty and the original reply
    // stands.
    if (offers("org.a11y.atspi.Table") && !offers(kSelection)) {
        offered.push_back(kSelection);
        const OwnedMessage copy(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
        const char* const* list = offered.data();
        // The copy answers the same call, goes to the same destination as the original, and is
        // marked as wanting no reply.
        if (copy && dbus_message_set_reply_serial(copy.get(), dbus_message_get_reply_serial(reply.get())) &&
            dbus_message_set_destination(copy.get(), dbus_message_get_destination(reply.get())) &&
            dbus_message_append_args(copy.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, int(offered.size()),
                                     DBUS_TYPE_INVALID)) {
            dbus_message_set_no_reply(copy.get(), true);
            rewritten = bytesOf(copy.get(), serial);
        }
    }
    dbus_free_string_array(names);
    return rewritten;
}

std::string asMenu(std::string_view bytes, std::uint32_t serial)
{
    DBusError error;
    dbus_error_init(&error);
    const OwnedMessage reply(dbus_message_demarshal(bytes.data(), int(bytes.size()), &error));
    dbus_error_free(&error);
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return {};
    const std::string_view signature = dbus_message_get_signature(reply.get());
    // Only a numeric role (u) or a role name (s) is replaced; any other return, or an error reply,
    // gives an empty string.
    if (signature != "u" && signature != "s")
        return {};
    const OwnedMessage copy(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    const dbus_uint32_t role = kMenuRole;
    // The std::string gives a NUL-terminated pointer for the string argument, whatever form
    // kMenuRoleName has.
    const std::string name(kMenuRoleName);
    const char* text = name.c_str();
    if (!copy || !dbus_message_set_reply_serial(copy.get(), dbus_message_get_reply_serial(reply.get())) ||
        !dbus_message_set_destination(copy.get(), dbus_message_get_destination(reply.get())) ||
        !(signature == "u" ? dbus_message_append_args(copy.get(), DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)
                           : dbus_message_append_args(copy.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)))
        return {};
    // As in withSelection, the new reply keeps the original's reply serial and destination and is
    // marshalled with the serial passed in.
    dbus_message_set_no_reply(copy.get(), true);
    return bytesOf(copy.get(), serial);
}

} // namespace parlane::platform::relay
