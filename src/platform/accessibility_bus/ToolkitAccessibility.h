#pragma once
// Where Qt's accessibility bridge goes. Made at the first accessibility call, Qt 6.4's bridge takes
// $AT_SPI_BUS_ADDRESS alone when that is set; else, where a session bus runs, the root window's AT_SPI_BUS property
// and the address the bus launcher (org.a11y.Bus) gives. It connects on the main thread with no bound (a "unixexec:"
// address runs its program; a bus that accepts and never answers holds the start for good), and every call it makes
// there to set itself up waits up to 25 s. It turns itself on only when the launcher's answer comes after it was made,
// never for an address it was given. So before the application object is made, the start looks for the bus as the
// paste's look does (AccessibilityBus), and Qt is handed, always in the variable, that bus through a relay of ours
// (BusRelay, which ends the connection once the bus goes silent) once it has answered, or an address it cannot
// connect to where there is none; once the application object is made, the bridge is turned on where the desktop's
// accessibility switch is. Qt 6.4 reads the switch once, and never for an address it was given: while the program runs,
// the start follows the switch itself (LauncherSwitchWatch), looks for the bus as at the start once it is on, and moves
// the bridge onto a new relay to that bus. While it lives, Qt's warning at each key a screen reader took more than the
// bridge's 100 ms over (the key goes on all the same) goes to the log, not the terminal.

#include "platform/accessibility_bus/AccessibilityBus.h"
#include "platform/accessibility_bus/BusRelay.h"
#include "platform/accessibility_bus/LauncherSwitchWatch.h"

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace parlane::platform {

// What the toolkit is handed, from what the look found: `bus`, the checked local sockets of the bus to relay to (empty:
// no bus for it); `turnOn`, whether its bridge is turned on (the launcher's switch, or Qt's own
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON, `alwaysOn`).
struct ToolkitBus {
    std::string bus;
    bool turnOn = false;
    bool operator==(const ToolkitBus&) const = default;
};
ToolkitBus toolkitAccessibilityBus(const FoundBus& found, bool alwaysOn);

// Whether the bridge can be moved to a bus found after the start (following the switch): it is reached through a
// private member of Qt 6.4's bridge, which a later Qt 6 renamed with its class; on another Qt the rest of the program
// builds and the bridge stays where the start put it.
#define PARLANE_QT_BRIDGE_MOVES (QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0))
inline constexpr bool kBridgeMoves = PARLANE_QT_BRIDGE_MOVES;

// Whether the relay answers a screen reader's Text.ScrollSubstringTo (say-all asks it at each line it reads) for the
// bridge: Qt 6.4's bridge answers it with an error and never asks the object. A later Qt's bridge may pass it on
// itself (not checked): there the relay stands aside.
#define PARLANE_QT_BRIDGE_DROPS_TEXT_SCROLL (QT_VERSION < QT_VERSION_CHECK(6, 5, 0))
inline constexpr bool kRelayScrollsText = PARLANE_QT_BRIDGE_DROPS_TEXT_SCROLL;

// On the main thread: brings the characters the call names into view in the text the bridge's path names (its objects
// are named by QAccessible's unique id); whether it did, none where there is no such text.
std::optional<bool> scrollAccessibleText(const TextScroll& scroll);

// On the main thread: the item of the text the bridge's path names that the question asks for (TextAtOffset.h); none
// where there is no such text.
std::optional<TextReply> readAccessibleText(const TextQuestion& question);

// Whether the relay offers the selection of the toolkit's tables (a screen reader walks a table without one row by
// row): Qt 6.4's bridge offers none. A later Qt's may (not checked): there the relay stands aside.
#define PARLANE_QT_BRIDGE_HAS_NO_SELECTION (QT_VERSION < QT_VERSION_CHECK(6, 5, 0))
inline constexpr bool kRelayReadsSelection = PARLANE_QT_BRIDGE_HAS_NO_SELECTION;
// Whether the relay answers the calls about one of a table's cells: Qt 6.4's bridge reads the cell a call names
// unchecked, and one out of the table ends the program. A later Qt's may check it (not checked): there the relay
// stands aside.
#define PARLANE_QT_BRIDGE_READS_CELLS_UNCHECKED (QT_VERSION < QT_VERSION_CHECK(6, 5, 0))
inline constexpr bool kRelayReadsCells = PARLANE_QT_BRIDGE_READS_CELLS_UNCHECKED;
// The relay tells a table's children on every Qt: the bridge makes a table's list of every row in one go on the main
// thread (Qt 6.4's, and no later one is known to do otherwise), and the slices that make it instead need only
// QAccessible's public interface and the bridge's names of its objects, which the relay's other answers read too.
inline constexpr TablesAnswered kRelayAnswersOfTables{kRelayReadsSelection, kRelayReadsCells, true};

// On the main thread: the selection of the table the bridge's path names, or one of its cells, from its table
// interface; none where there is no such table (or child, or cell).
std::optional<TableReply> readTable(const TableQuestion& question);

// On the main thread: gives `answer` the children of the table the bridge's path names, made a slice at a time between
// turns of the event loop (the bridge makes a table's in one go, and History's may have 100,000 rows), while
// `context` lives; none where it is no table (the toolkit tells them), or where they kept changing meanwhile. A table
// that keeps the children it hands out (HandedOutChildren) is told of the list, and when it reaches the bus.
void tellTableChildren(QObject* context, const std::string& path, TableAnswer answer);

// An address no transport of D-Bus takes: the bridge fails at once, and asks no further.
inline constexpr const char* kNoAccessibilityBus = "none:";

class ToolkitAccessibilityBus {
public:
    // How long the start waits at most for the bus to answer, and how long the bus may then be silent while the
    // toolkit waits on it (its connection's and its bridge's setting up).
    static constexpr std::chrono::milliseconds kAnswerBound{1000};

    // Before the application object is made: looks at the bus as AccessibilityBus(namedBus) does, and sets
    // $AT_SPI_BUS_ADDRESS for the toolkit.
    explicit ToolkitAccessibilityBus(const std::string& namedBus);
    // Ends the relay; after the application object.
    ~ToolkitAccessibilityBus();
    ToolkitAccessibilityBus(const ToolkitAccessibilityBus&) = delete;
    ToolkitAccessibilityBus& operator=(const ToolkitAccessibilityBus&) = delete;

    // Once the application object is made: has the toolkit make its bridge while the address is in place, turns it on
    // where the switch is, then puts the variable back as it was, for the programs the program starts.
    void handOver();

    // What the toolkit was handed: the relay's address or kNoAccessibilityBus.
    const std::string& handed() const { return handed_; }

    // While it lives, the desktop's switch is followed for a bridge that is not on: each time it may have turned, the
    // bus is looked for as at the start, within the same bound, on the watch's thread; once the switch is on and the
    // bus answers, the bridge leaves the connection it made at the start for one through a new relay to that bus, and
    // is turned on. What the launcher gives is asked only where it runs, and only while its switch is on.
    class Following {
    public:
        explicit Following(ToolkitAccessibilityBus& toolkit);
        ~Following();
        Following(const Following&) = delete;
        Following& operator=(const Following&) = delete;

    private:
        QObject mainThread_; // where what was found is joined; gone with what is still queued for it
        std::optional<LauncherSwitchWatch> watch_;
    };
    // Once the window shows; the following must go before the application object.
    [[nodiscard]] std::unique_ptr<Following> follow() { return std::make_unique<Following>(*this); }

    // Whether the toolkit's bridge was turned on.
    bool turnedOn() const { return on_.load(); }

private:
    // On the main thread: the bridge, not yet on, goes to `bus` (checked local sockets) through a new relay and is
    // turned on.
    void join(const std::string& bus);

    // Gives the relay's text scrolls to the main thread (before the relay: it goes after it).
    TextScroller scroller();
    // Gives the relay's questions about a table's selection, cells and children to the main thread.
    TableReader tableReader();
    // Gives the relay's questions about a text's items to the main thread.
    TextReader textReader();
    // A relay to `bus` with the answerers above.
    std::unique_ptr<BusRelay> relayTo(const std::string& bus);

    const std::string namedBus_;
    std::atomic<bool> on_{false};
    std::optional<std::string> before_;
    QObject mainThreadWork_; // where the relay's text scrolls, text items and selections are done
    std::unique_ptr<BusRelay> relay_;
    std::string handed_;
    bool turnOn_ = false;
    bool changed_ = false;
};

} // namespace parlane::platform
