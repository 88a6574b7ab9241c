#pragma once
// A socket of our own that passes one connection of this process through to a D-Bus bus, and stands in for the bus
// where it goes silent. Qt's accessibility bridge talks to its bus from the main thread with calls that wait up to
// 25 s each (the connection's greeting and Hello, the registry's GetRegisteredEvents and Embed, GetNameOwner) and has
// no bound of its own: handed this socket instead of the bus, those calls end once the bus has owed an answer (an
// authentication line, one of those calls' replies) and said nothing at all for `bound`. Before the connection is made
// (Hello answered), the relay ends it, so the toolkit fails to connect; after, the relay leaves the bus and answers
// every call owed and to come with an error (NoReply) itself, as Qt 6.4 aborts where a connection it uses ends while
// its bridge sets itself up. The same where the bus itself ends the connection.
//
// Other calls the toolkit gives up on itself (a key's NotifyListenersSync after 100 ms), and their answers may come
// late: a screen reader takes its time over a key. Where one is owed and the bus has said nothing for `bound`, the relay
// asks the bus itself, on a connection of its own, and leaves it only where that call too goes unanswered for `bound`.
//
// The socket is in a folder only the user can enter and takes one connection, from this process; it is gone once
// taken, or once told no connection is coming. The relay passes the authentication lines and messages as they are,
// reading only the messages' framing (the fixed header, the header fields for the reply's serial and the call's
// name), and refuses to pass file descriptors (it answers NEGOTIATE_UNIX_FD itself, so the two sides go on without
// them). A thread of its own serves it, joined on destruction.

#include "platform/workspace/AccessibleFocus.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace parlane::platform {

// The framing of a stream of D-Bus messages, read as it passes, a piece at a time.
class MessageFraming {
public:
    struct Head {
        std::uint8_t type = 0; // 1 method call, 2 return, 3 error, 4 signal
        bool replyExpected = false;
        std::uint32_t serial = 0;
        std::optional<std::uint32_t> replySerial;
        std::string destination, interface, member; // empty where the message names none
    };
    // Reads `bytes`, telling `onMessage` each message's head as soon as its header is whole; false where the stream
    // is not D-Bus messages (from then on it stays false).
    bool read(std::string_view bytes, const std::function<void(const Head&)>& onMessage);

private:
    bool finishHeader(const std::function<void(const Head&)>& onMessage);

    std::string header_;          // the header read so far (fixed part, then its fields and padding)
    std::size_t headerSize_ = 16; // how much header there is to read
    std::uint64_t body_ = 0;      // body bytes of the current message still to pass
    bool broken_ = false;
};

class BusRelay {
public:
    // `bus`: the bus's local sockets (as localSocketAddresses gives them, checked to answer), tried in order.
    BusRelay(const std::string& bus, std::chrono::milliseconds bound);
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
    std::string folder_;
    std::string address_;
    int listener_ = -1;
    int wake_ = -1; // an eventfd: written to end the thread
    std::atomic<bool> silenced_{false};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace parlane::platform
