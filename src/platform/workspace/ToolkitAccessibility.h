#pragma once
// Where Qt's accessibility bridge goes. Made at the first accessibility call, it takes $AT_SPI_BUS_ADDRESS alone
// when that is set; else, where a session bus runs, the root window's AT_SPI_BUS property and the address the bus
// launcher (org.a11y.Bus) gives once it runs. It connects on the main thread with no bound: a "unixexec:" address runs
// its program, and a bus that accepts and never answers holds the start for good. So before the application object
// is made the toolkit is handed only the bus the paste's focus look would go to (AccessibleFocus), and only once
// that bus has answered; where there is none, an address it cannot connect to, which keeps it from looking further.

#include "platform/workspace/AccessibleFocus.h"

#include <chrono>
#include <optional>
#include <string>

namespace parlane::platform {

// What $AT_SPI_BUS_ADDRESS is set to for the toolkit; none: left as it is. `named`: the variable as the program
// found it; `bus`: what the look found, and answered; `ownRoot`: whether Qt reads the root window the look read
// (no display named on the command line). Qt is left to look for itself only where what it reads first is all
// the look would use and answered.
std::optional<std::string> toolkitAccessibilityBus(const std::string& named, const AccessibleFocus::FoundBus& bus,
                                                   bool ownRoot);

// An address no transport of D-Bus takes: the bridge fails at once, and asks no further.
inline constexpr const char* kNoAccessibilityBus = "none:";

class ToolkitAccessibilityBus {
public:
    // How long the start waits at most for the bus to answer.
    static constexpr std::chrono::milliseconds kAnswerBound{1000};

    // Before the application object is made: looks at the bus as AccessibleFocus(namedBus) would, and sets
    // $AT_SPI_BUS_ADDRESS for the toolkit.
    ToolkitAccessibilityBus(const std::string& namedBus, bool ownRoot);
    // Once the application object is made: has the toolkit make its bridge while the address is in place, then puts
    // the variable back as it was, for the programs the program starts.
    void handOver();

private:
    std::optional<std::string> before_;
    bool changed_ = false;
};

} // namespace parlane::platform
