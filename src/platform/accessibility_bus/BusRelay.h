#pragma once
// A socket of our own that passes one connection of this process through to a D-Bus bus, and stands in for the bus
// where it goes silent or sends what would end the toolkit. Qt's accessibility bridge talks to its bus from the main
// thread with calls that wait up to 25 s each (the connection's greeting and Hello, the registry's GetRegisteredEvents
// and Embed, GetNameOwner) and has no bound of its own: handed this socket instead of the bus, those calls end once the
// bus has owed an answer (an authentication line, one of those calls' replies) for `bound` from the call, whatever
// else it sent meanwhile, or has left a message begun and said nothing for `bound`. Before the connection is made
// (Hello answered), the relay ends it, so the toolkit fails to connect; after, the relay leaves the bus and answers
// every call owed and to come with an error (NoReply) itself, as Qt 6.4 aborts where a connection it uses ends while
// its bridge sets itself up. The same where the bus itself ends the connection, or sends what is not a sound message.
//
// Other calls the toolkit gives up on itself (a key's NotifyListenersSync after 100 ms), and their answers may come
// late: a screen reader takes its time over a key. Where one is owed and the bus has said nothing for `bound`, the relay
// asks the bus itself, on a connection of its own, and leaves it only where that call goes unanswered too, for a few
// times `bound`.
//
// The socket is in a folder only the user can enter and takes one connection, from this process; it is gone once
// taken, or once told no connection is coming. The relay passes the authentication lines as they are, and each message
// only once it is whole and libdbus, which Qt's connection reads it with, has read it and found it sound; it refuses to
// pass file descriptors (it answers NEGOTIATE_UNIX_FD itself, so the two sides go on without them), and so a message
// that asks for one or holds one. An answer to a call the toolkit waits for, without the arguments it reads unchecked,
// reaches it as an error; a call from the bus to one of the toolkit's accessible objects without the arguments its
// interface names, or for all of an object's properties at once (Qt 6.4's bridge reads the arguments it expects
// unchecked, and ends the program on either), or for a property the toolkit does not serve (the bridge answers it as
// the call the name makes, Component's AccessibleAtPoint, reading arguments that are not there) or the setting of one
// it only reads, or for the box of a text's range that goes backwards, starts before the
// text or is wider than a reader asks for (the bridge walks it character by character, for minutes), or to insert more
// of a text than it holds (the bridge pads it to that length), is answered with an error by the relay and never
// reaches it. A thread of its own serves it, joined on destruction.
//
// A call from the bus the toolkit's bridge drops may be answered on its behalf: a screen reader's say-all asks a text
// to bring each line it reads into view (Text.ScrollSubstringTo), which Qt 6.4's bridge answers with an error. Given a
// TextScroller, the relay hands it those calls instead of passing them on, and sends the bus its answer. The same for a
// table: Qt 6.4's bridge offers no org.a11y.atspi.Selection, and a screen reader walks a table without one row by row
// (Orca's flat review asks every row of it); and it reads the cell a Table call names unchecked, so one out of the
// table ends the program. Given a TableReader, and told which of those faults to answer for (TablesAnswered, each on
// its own), the relay adds the selection to what the toolkit says a table offers (Accessible.GetInterfaces, where its
// answer holds org.a11y.atspi.Table) and hands the reader the questions a screen reader asks of it (the
// NSelectedChildren property, GetSelectedChild, IsChildSelected), and the Table calls about one cell (GetRowExtentAt,
// GetColumnExtentAt, IsSelected, GetRowColumnExtentsAtIndex), and asks it of every other Table call (and Properties call
// of the Table interface) whether the object is a table before it passes the call on: the bridge takes a table's cell
// (a list's row) for a table and reads the table it has not. The rest of the selection (changing it) passes to the
// toolkit, which refuses it. A screen reader's GetChildren of a table goes to the reader too: the bridge makes the
// list of a table of every row in one go on the main thread (seconds for 100,000 rows, with the program held). A
// table is an object the toolkit said is one, by what it offers or by its role (GetRole, GetRoleName), as a reader
// asks before it walks it; the reader answers a table's children, or hands the call back where it is no table after
// all, which then passes to the toolkit; any other object's GetChildren passes to the toolkit at once.
// The toolkit's answer to a reader's GetRole or GetRoleName of an object to be read as a menu (MenuRoles.h) is
// rewritten as a menu's: Qt 6.4's bridge has no role for it.
// The items a table's answer lists are the toolkit's to keep until the reader has it: the answer's Delivery is let go
// only once the relay has written the answer's last byte to the bus (however long a loaded bus takes to read it), or
// never will.
// A text's items by AT-SPI's end forms (a word from one word's end to the next one's end, the sentence and line ends
// likewise) Qt 6.4's bridge asks its text by the start forms, and GetStringAtOffset it does not answer: given a
// TextReader, the relay hands it those calls (TextAtOffset.h defines the items) and sends the bus its answer.

#include "platform/accessibility_bus/DBusAddress.h"
#include "platform/accessibility_bus/RelayQuestions.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace parlane::platform {

namespace relay {
class AnswerQueue;
}

class BusRelay {
public:
    // `bus`: the bus's local sockets (as localSocketAddresses gives them, checked to answer), tried in order.
    // `scroller`: answers the bus's Text.ScrollSubstringTo calls to the toolkit; none: they pass to the toolkit.
    // `tables`: answers what `answered` says of the toolkit's tables (their selection, their cells, their children);
    // the rest, and all of it where there is none, is the toolkit's to answer (a table then offers no selection).
    // `texts`: answers the bus's questions of a text by an end form or a granularity; none: they pass to the toolkit.
    BusRelay(const std::string& bus, std::chrono::milliseconds bound, TextScroller scroller = {},
             TableReader tables = {}, TablesAnswered answered = {}, TextReader texts = {});
    ~BusRelay();
    BusRelay(const BusRelay&) = delete;
    BusRelay& operator=(const BusRelay&) = delete;

    // Where to connect: "unix:path=…"; empty where no socket could be made.
    const std::string& address() const { return address_; }
    // Whether the relay left the bus: silent while the toolkit waited, or not answering a call of the relay's own.
    bool silenced() const { return silenced_.load(); }
    // Takes no connection from now on (the toolkit has made its own); the socket and its folder go.
    void closeListener();

private:
    void serve();
    void wake();
    void stopListening(); // on the relay's thread, or once it has ended

    std::vector<LocalSocket> bus_;
    std::chrono::milliseconds bound_;
    TextScroller scroller_;
    TableReader table_;
    TablesAnswered answered_;
    TextReader texts_;
    // Shared with the answers still to be given, which may outlive the relay.
    std::shared_ptr<relay::AnswerQueue> answers_;
    std::string folder_;
    std::string address_;
    int listener_ = -1;
    int wake_ = -1; // an eventfd: written to end the thread
    std::atomic<bool> silenced_{false};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace parlane::platform
