#include "platform/workspace/ToolkitAccessibility.h"

#include "platform/log/Logger.h"

#include <QAccessible>
#include <QtGlobal>

#include <cstdlib>

namespace parlane::platform {
namespace {

const Logger& toolkitLogger()
{
    static const Logger log("ToolkitAccessibility");
    return log;
}

constexpr const char* kBusVariable = "AT_SPI_BUS_ADDRESS";

} // namespace

std::optional<std::string> toolkitAccessibilityBus(const std::string& named, const AccessibleFocus::FoundBus& bus,
                                                   bool ownRoot)
{
    // Through the root window Qt may also ask the bus launcher, and turn its bridge on when the desktop's switch is.
    if (named.empty() && ownRoot && !bus.found.empty() && bus.answering == bus.found)
        return std::nullopt;
    return bus.answering.empty() ? std::string(kNoAccessibilityBus) : bus.answering;
}

ToolkitAccessibilityBus::ToolkitAccessibilityBus(const std::string& namedBus, bool ownRoot)
{
    if (const char* value = std::getenv(kBusVariable))
        before_ = value;
    const AccessibleFocus::FoundBus bus =
        AccessibleFocus(namedBus).answeringBus(std::chrono::steady_clock::now() + kAnswerBound);
    const auto handed = toolkitAccessibilityBus(namedBus, bus, ownRoot);
    if (!handed)
        return;
    if (!bus.found.empty() && bus.answering.empty())
        toolkitLogger().logf(LogLevel::notice,
                             "the accessibility bus at \"{}\" is not used: no local socket of it answered", bus.found);
    changed_ = true;
    qputenv(kBusVariable, QByteArray::fromStdString(*handed));
}

void ToolkitAccessibilityBus::handOver()
{
    QAccessible::isActive(); // makes the bridge, which reads the variable once
    if (!changed_)
        return;
    // Qt's threads run by now: a variable that is there is overwritten, one that was not is taken out, both in place,
    // so the environment's array never moves under a reader.
    if (before_)
        qputenv(kBusVariable, QByteArray::fromStdString(*before_));
    else
        qunsetenv(kBusVariable);
    changed_ = false;
}

} // namespace parlane::platform
