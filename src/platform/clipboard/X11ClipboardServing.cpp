#include "platform/clipboard/X11ClipboardConnection.h"
#include "platform/clipboard/X11TextTargets.h"

#include <sys/stat.h>
#include <xcb/res.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace parlane::platform {

using namespace x11clipboard;

namespace {

// A larger text goes in parts of this size, one each time the requestor has taken the last (ICCCM's INCR).
constexpr std::size_t kPartBytes = 256 * 1024;
// Transfers in parts under way at once; a further request for a large text is refused until one ends.
constexpr std::size_t kMostTransfers = 4;
// A requestor that takes no part for this long has gone away or stalled: its transfer is dropped.
constexpr std::chrono::seconds kTransferStall{5};

} // namespace

void X11Clipboard::Connection::failed(const xcb_generic_error_t& error)
{
    if (error.error_code == XCB_WINDOW)
        endTransfers([&](const Transfer& transfer) { return transfer.requestor == error.resource_id; });
}

void X11Clipboard::Connection::answer(const xcb_selection_request_event_t& request)
{
    // Beyond what the budget allows, a request gets no answer at all: a flood costs us no writes.
    if (!budget.admits(std::chrono::steady_clock::now()))
        return;
    // Requests stamped before our claim are served too: our claims carry the newest time, and most
    // programs stamp their requests with the last event they saw (Qt and GTK do), which may be older.
    Text served;
    std::uint64_t claim = 0;
    xcb_timestamp_t since = XCB_CURRENT_TIME;
    if (const auto selection = selectionOf(request.selection); selection && request.owner == window) {
        std::lock_guard lock(mutex);
        served = heldOf(*selection).owned;
        claim = heldOf(*selection).claim;
        since = heldOf(*selection).since;
    }
    // Obsolete clients name no property: the target is the property then.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool answered = false;
    std::size_t written = 0;
    if (served && request.target == multiple && request.property != XCB_NONE)
        answered = putSeveral(request.selection, request.requestor, request.property, served, claim, since, written);
    else if (served)
        answered = put(request.selection, request.requestor, request.target, property, served, claim, since, written);
    // Counted before the requestor hears that it has the text.
    if (written > 0)
        tookText(request.selection, request.requestor, claim);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? property : XCB_NONE;
    xcb_send_event(answers, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    budget.charge(written);
}

bool X11Clipboard::Connection::put(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property,
                                   const Text& served, std::uint64_t claim, xcb_timestamp_t since, std::size_t& written)
{
    if (target == targets) {
        const std::array<xcb_atom_t, 9> offered{
            targets, timestamp, multiple, utf8, textPlainUtf8, text, compoundText, XCB_ATOM_STRING, textPlain};
        xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, offered.size(),
                            offered.data());
        return true;
    }
    if (target == timestamp) {
        xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
        return true;
    }
    // Athena's text, refused TEXT, asks for COMPOUND_TEXT next and would show its escapes and UTF-8 as Latin-1.
    const bool latin1Only = target == compoundText && refusedAsText(selection, requestor, claim);
    const auto converted = asTarget(target, served, latin1Only);
    if (!converted) {
        // The requestor pastes nothing: told apart from a target we never offered, so that the paste can say so.
        if (narrows(target) || latin1Only)
            refusedText(selection, requestor, target, claim);
        return false;
    }
    const auto& [bytes, type] = *converted;
    if (bytes->size() > partBytes()) // its parts go at the requestor's pace, a few transfers at a time
        return startTransfer(selection, requestor, property, type, served, claim, bytes);
    xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, std::uint32_t(bytes->size()),
                        bytes->data());
    written += bytes->size();
    return true;
}

std::optional<std::pair<x11clipboard::Text, xcb_atom_t>> X11Clipboard::Connection::asTarget(xcb_atom_t target,
                                                                                            const Text& served,
                                                                                            bool latin1Only) const
{
    if (target == utf8)
        return std::pair(served, utf8);
    if (target == textPlainUtf8)
        return std::pair(served, textPlainUtf8);
    const auto made = [](std::optional<std::string> bytes) {
        return bytes ? std::make_shared<const std::string>(std::move(*bytes)) : Text();
    };
    Text bytes;
    xcb_atom_t type = target;
    if (target == XCB_ATOM_STRING || target == text || (target == compoundText && latin1Only)) {
        bytes = made(latin1Of(*served));
        type = target == text ? xcb_atom_t(XCB_ATOM_STRING) : target;
    } else if (target == textPlain) {
        bytes = made(asciiOf(*served));
    } else if (target == compoundText) {
        bytes = made(compoundTextOf(*served));
    }
    if (!bytes)
        return std::nullopt;
    return std::pair(bytes, type);
}

bool X11Clipboard::Connection::putSeveral(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t listed,
                                          const Text& served, std::uint64_t claim, xcb_timestamp_t since,
                                          std::size_t& written)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        answers, xcb_get_property(answers, 0, requestor, listed, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const auto count = std::size_t(xcb_get_property_value_length(reply.get())) / sizeof(xcb_atom_t);
    std::vector<xcb_atom_t> pairs(atoms, atoms + count - count % 2);
    for (std::size_t i = 0; i < pairs.size(); i += 2)
        if (pairs[i + 1] == XCB_NONE ||
            !put(selection, requestor, pairs[i], pairs[i + 1], served, claim, since, written))
            pairs[i + 1] = XCB_NONE;
    xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, listed, reply->type, 32, std::uint32_t(pairs.size()),
                        pairs.data());
    return true;
}

auto X11Clipboard::Connection::goingTo(xcb_window_t requestor, xcb_atom_t property)
{
    return [=](const Transfer& t) { return t.requestor == requestor && t.property == property; };
}

std::size_t X11Clipboard::Connection::partBytes() const
{
    return std::min<std::size_t>(kPartBytes, maxPropertyBytes);
}

bool X11Clipboard::Connection::startTransfer(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t property,
                                             xcb_atom_t type, Text served, std::uint64_t claim, Text bytes)
{
    // A new request into the same property replaces the transfer that was going there.
    std::erase_if(transfers, goingTo(requestor, property));
    if (transfers.size() >= kMostTransfers)
        return false;
    const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(answers, requestor, XCB_CW_EVENT_MASK, &watch);
    const auto size = std::uint32_t(std::min<std::size_t>(bytes->size(), UINT32_MAX));
    xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
    transfers.push_back({selection, requestor, property, type, std::move(served), claim, std::move(bytes), 0,
                         std::chrono::steady_clock::now() + kTransferStall});
    return true;
}

void X11Clipboard::Connection::sendPart(xcb_window_t requestor, xcb_atom_t property)
{
    const auto transfer = std::find_if(transfers.begin(), transfers.end(), goingTo(requestor, property));
    if (transfer == transfers.end())
        return;
    const std::size_t length = std::min(partBytes(), transfer->bytes->size() - transfer->sent);
    // The empty part tells the requestor it has the whole text: counted before it goes.
    if (length == 0)
        tookText(transfer->selection, requestor, transfer->claim);
    xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, transfer->type, 8, std::uint32_t(length),
                        transfer->bytes->data() + transfer->sent);
    transfer->sent += length;
    transfer->stalls = std::chrono::steady_clock::now() + kTransferStall;
    if (length == 0)
        endTransfers(goingTo(requestor, property));
}

namespace {

// Adds `program` to `programs` once.
template <typename Id>
void addOnce(std::vector<Id>& programs, Id program)
{
    if (std::find(programs.begin(), programs.end(), program) == programs.end())
        programs.push_back(program);
}

template <typename Id>
bool contains(const std::vector<Id>& programs, Id program)
{
    return std::find(programs.begin(), programs.end(), program) != programs.end();
}

// The executable file process `process` runs; none where that cannot be told (gone, or another user's).
std::optional<Executable> executableOf(pid_t process)
{
    struct stat file {};
    if (process <= 0 || ::stat(("/proc/" + std::to_string(process) + "/exe").c_str(), &file) != 0)
        return std::nullopt;
    return Executable{file.st_dev, file.st_ino};
}

// The name of the executable file process `process` runs; "" where that cannot be told.
std::string executableNameOf(pid_t process)
{
    std::error_code error;
    const auto file = process > 0 ? std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error)
                                  : std::filesystem::path();
    return error ? std::string() : file.filename().string();
}

// The reader among `readers` that is `program`; none.
template <typename Readers>
auto* readerOf(Readers& readers, std::uint32_t program)
{
    const auto found = std::ranges::find(readers, program, &Reader::program);
    return found == readers.end() ? nullptr : &*found;
}

// Whether `reader` is a process of the program whose process is `process` (`program` its stat): one it started, where
// that runs on no terminal but the program's own (one started in a terminal's shell is the person's, not the
// terminal's), or one of the process group or session it leads.
bool ofItsProgram(const Reader& reader, pid_t process, const ProcessStat& program)
{
    // Started no earlier than the program: a pid taken since by another process leads nothing of the reader's.
    if (!reader.stat || reader.stat->started < program.started)
        return false;
    if (reader.stat->group == process || reader.stat->session == process)
        return true;
    const bool started = std::ranges::any_of(
        reader.line, [&](const Member& m) { return m.pid == process && m.stat.started == program.started; });
    return started && (reader.stat->terminal == 0 || reader.stat->terminal == program.terminal);
}

} // namespace

template <typename Record>
void X11Clipboard::Connection::count(xcb_atom_t selection, std::uint64_t claim, Record record)
{
    const auto which = selectionOf(selection);
    if (!which)
        return;
    std::lock_guard lock(mutex);
    // A transfer of an earlier claim's text that ends now counts for that claim, not the one held now.
    if (Held* held = claimOf(*which, claim))
        record(*held);
}

void X11Clipboard::Connection::tookText(xcb_atom_t selection, xcb_window_t requestor, std::uint64_t claim)
{
    // Programs read through windows of their own, which share the program's id base; a program may read on a second
    // connection, which the server tells apart by its process. Asked once a program, outside the lock, and before
    // the requestor hears that it has the text (it may close that connection then).
    const std::uint32_t program = programOf(requestor);
    bool known = false;
    count(selection, claim, [&](const Held& held) { known = readerOf(held.readers, program) != nullptr; });
    Reader seen;
    seen.program = program;
    if (!known) {
        seen.process = processOf(requestor);
        seen.executable = executableOf(seen.process);
        seen.executableName = executableNameOf(seen.process);
        seen.stat = seen.process > 0 ? statOf(seen.process) : std::nullopt;
        if (seen.stat)
            seen.line = lineOf(*seen.stat).value_or(std::vector<Member>());
    }
    count(selection, claim, [&](Held& held) {
        ++reads;
        if (readerOf(held.readers, program))
            return;
        seen.firstRead = reads;
        seen.firstAt = std::chrono::steady_clock::now();
        held.readers.push_back(std::move(seen));
    });
}

pid_t X11Clipboard::Connection::processOf(xcb_window_t window) const
{
    if (!tellsProcesses)
        return 0;
    xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(answers, xcb_res_query_client_ids(answers, 1, &asked), nullptr));
    if (!reply)
        return 0;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0; xcb_res_client_id_value_next(&ids))
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && ids.data->length == 4)
            return pid_t(*xcb_res_client_id_value_value(ids.data));
    return 0;
}

void X11Clipboard::Connection::refusedText(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t target,
                                           std::uint64_t claim)
{
    count(selection, claim, [&](Held& held) {
        addOnce(held.refused, programOf(requestor));
        if (target == text)
            addOnce(held.refusedAsText, programOf(requestor));
    });
}

bool X11Clipboard::Connection::refusedAsText(xcb_atom_t selection, xcb_window_t requestor, std::uint64_t claim)
{
    bool refused = false;
    count(selection, claim, [&](const Held& held) { refused = contains(held.refusedAsText, programOf(requestor)); });
    return refused;
}

bool X11Clipboard::Connection::readBy(Selection selection, std::uint64_t claim, xcb_window_t program, pid_t process,
                                      std::optional<std::uint64_t> after, std::string_view server) const
{
    // Asked of /proc outside the lock.
    const auto stat = process > 0 ? statOf(process) : std::nullopt;
    const auto executable = stat && after && server.empty() ? executableOf(process) : std::nullopt;
    std::lock_guard lock(mutex);
    const Held* of = claimOf(selection, claim);
    if (!of)
        return false;
    // Another process of the executable counts for a first read between the chord and our next claim (which it may
    // have read at the owner's change), where it is not seen to read our texts unasked. The server reads no text at an
    // owner's change: its first read after the chord counts until it is seen reading unasked (the person's Alt+V after
    // the notice comes after our claim of the primary selection for it).
    const std::uint64_t until = after && server.empty() ? nextClaimAfter(*after) : UINT64_MAX;
    return std::ranges::any_of(of->readers, [&](const Reader& reader) {
        if (reader.program == programOf(program))
            return true;
        if (!stat || reader.process <= 0)
            return false;
        if (reader.process == process || ofItsProgram(reader, process, *stat))
            return true;
        const bool reads = server.empty() ? executable && reader.executable == executable
                                          : after && !reader.executableName.empty() && reader.executableName == server;
        return reads && reader.firstRead > *after && reader.firstRead < until && !readsUnasked(reader);
    });
}

bool X11Clipboard::Connection::readsUnasked(const Reader& reader) const
{
    const auto sameProcess = [&](const Reader& other) {
        return other.process == reader.process &&
            (!other.stat || !reader.stat || other.stat->started == reader.stat->started);
    };
    const auto unasked = [&](const Held& claim) {
        return std::ranges::any_of(claim.readers, [&](const Reader& other) {
            return sameProcess(other) &&
                (claim.chord ? other.firstRead <= *claim.chord : other.firstAt - claim.made <= kUnaskedRead);
        });
    };
    for (std::size_t selection = 0; selection < held.size(); ++selection)
        if (unasked(held[selection]) || std::ranges::any_of(earlier[selection], unasked))
            return true;
    return false;
}

std::uint64_t X11Clipboard::Connection::nextClaimAfter(std::uint64_t after) const
{
    std::uint64_t next = UINT64_MAX;
    const auto consider = [&](const Held& claim) {
        if (claim.claim > after)
            next = std::min(next, claim.claim);
    };
    for (std::size_t selection = 0; selection < held.size(); ++selection) {
        consider(held[selection]);
        std::ranges::for_each(earlier[selection], consider);
    }
    return next;
}

bool X11Clipboard::Connection::refusedTo(Selection selection, std::uint64_t claim, xcb_window_t program) const
{
    std::lock_guard lock(mutex);
    const Held* of = claimOf(selection, claim);
    // A program that asked again in a target that holds the text has it after all.
    return of && contains(of->refused, programOf(program)) && !readerOf(of->readers, programOf(program));
}

template <typename Which>
void X11Clipboard::Connection::endTransfers(Which which)
{
    std::vector<xcb_window_t> ended;
    for (const Transfer& transfer : transfers)
        if (which(transfer))
            ended.push_back(transfer.requestor);
    std::erase_if(transfers, which);
    // Stop watching a window once nothing more goes there.
    for (const xcb_window_t requestor : ended) {
        const bool stillUsed = std::any_of(transfers.begin(), transfers.end(),
                                           [&](const Transfer& t) { return t.requestor == requestor; });
        if (!stillUsed) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(answers, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }
}

void X11Clipboard::Connection::dropStalledTransfers()
{
    if (transfers.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    endTransfers([&](const Transfer& t) { return t.stalls <= now; });
}

int X11Clipboard::Connection::pollTimeout() const
{
    if (transfers.empty())
        return -1;
    Deadline first = transfers.front().stalls;
    for (const Transfer& transfer : transfers)
        first = std::min(first, transfer.stalls);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
    return int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

} // namespace parlane::platform
