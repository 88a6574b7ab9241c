#pragma once
// A D-Bus bus of the test's own: for a test that needs a session bus, an accessibility bus (one object each when it
// needs both), and stand-ins of the desktop's services on them. Every test process starts with no session bus at all
// (tests/main/TestMain.cpp, tests/support/dbus/PlainSession.h); this is the only bus a test reaches.
//
// The bus is made from the project's configuration (tests/support/dbus/session.conf), which names no service folder
// of the machine: nothing of the desktop (a file manager, the portal, a notification daemon...) is ever started on
// it. A test registers its stand-ins on it itself, or names a folder of ".service" files of its own whose programs
// the bus starts when they are first called, with the test process's environment. The bus and every process it
// started, with whatever those started in turn, are ended with the object, or with the test process should it die
// first: a keeper process holds them all (tests/support/dbus/keeper/BusKeeper.cpp). Main thread.
//
//     OwnBus bus;                              // or OwnBus bus(folderOfServiceFiles);
//     ASSERT_TRUE(bus.started()) << bus.fault();
//     auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "a name");
//     ChildTest child("Suite.DISABLED_OnTheBus", bus.environment()); // a process of the test's on this bus

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace parlane::testing {

class OwnBus {
public:
    // Starts the bus, waiting (bounded only against a hang) until it takes connections. `services`: a folder of
    // ".service" files (Name=, Exec=) the bus may start; none: it starts nothing.
    explicit OwnBus(const std::filesystem::path& services = {});
    // Ends the bus and every process it started, and waits for them.
    ~OwnBus();
    OwnBus(const OwnBus&) = delete;
    OwnBus& operator=(const OwnBus&) = delete;

    bool started() const { return !address_.empty(); }
    // Why the bus did not start: empty when it did.
    const std::string& fault() const { return fault_; }
    // Its address, as DBUS_SESSION_BUS_ADDRESS or AT_SPI_BUS_ADDRESS hold one.
    const std::string& address() const { return address_; }
    // The variables that make it the session bus of a process of the test's (ChildTest takes them as they are).
    std::vector<std::pair<std::string, std::optional<std::string>>> environment() const;

private:
    pid_t keeper_ = -1;
    int input_ = -1; // closing it ends the keeper
    std::string address_;
    std::string fault_;
};

// Writes into `folder` the ".service" file by which a bus given that folder starts `program` when `name` is first
// called.
void writeServiceFile(const std::filesystem::path& folder, const std::string& name,
                      const std::filesystem::path& program);

} // namespace parlane::testing
