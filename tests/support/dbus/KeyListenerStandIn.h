#pragma once
// A screen reader on an accessibility bus where the registry runs, registered as Orca 43 registers: its listeners for
// the events its default script follows, and its key listener with the registry's device event controller as for
// every toolkit but GTK 4 (once for each of the 256 modifier masks, for presses and releases, synchronous and able to
// consume the key, not global). The registry tells it
// of each key before it answers the application that sent the key (NotifyListenersSync); it takes `perKey` over each
// key, one at a time as a reader whose main loop is busy with the key, and then answers that it left the key alone.
// It listens on a thread and a connection of its own (libdbus), so the test's loop and calls are not held by it.
//
//     KeyListenerStandIn reader(accessibilityBus.address(), std::chrono::milliseconds(1500));
//     ASSERT_TRUE(reader.registered()) << reader.fault();
//     ... keys typed ...; waitUntil([&] { return reader.answered() == 6; }, "...");

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DBusConnection;

namespace parlane::testing {

class KeyListenerStandIn {
public:
    // Registers with the registry at `bus`, as libatspi does (a call at a time, each answered before the next) (which starts the registry where the bus starts it when first called),
    // bounded only against a hang.
    KeyListenerStandIn(const std::string& bus, std::chrono::milliseconds perKey);
    // Stops at once, also within a key.
    ~KeyListenerStandIn();
    KeyListenerStandIn(const KeyListenerStandIn&) = delete;
    KeyListenerStandIn& operator=(const KeyListenerStandIn&) = delete;

    bool registered() const { return fault_.empty(); }
    // Why it is not registered: empty when it is.
    const std::string& fault() const { return fault_; }
    // How many keys (each press and each release) it has answered.
    int answered() const;
    // The keys it was told of, in order: "press y", "release y".
    std::vector<std::string> told() const;

private:
    void listen();

    std::chrono::milliseconds perKey_;
    DBusConnection* connection_ = nullptr;
    int wake_ = -1; // an eventfd: written to stop
    std::string fault_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    int answered_ = 0;
    std::vector<std::string> told_;
    std::thread thread_;
};

} // namespace parlane::testing
