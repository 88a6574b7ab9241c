#include "platform/workspace/ToolkitAccessibility.h"

#include "platform/log/Logger.h"

#include <QAccessible>
#include <QMetaObject>
#include <QtGlobal>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <cstdlib>

namespace parlane::platform {
namespace {

const Logger& toolkitLogger()
{
    static const Logger log("ToolkitAccessibility");
    return log;
}

constexpr const char* kBusVariable = "AT_SPI_BUS_ADDRESS";

// Turns Qt's bridge on as it does itself once the launcher has told it the bus (the slot its bus connection's
// enabledChanged signal reaches, which for an address in the variable is sent before anything listens).
void turnBridgeOn()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    auto* bridge = dynamic_cast<QObject*>(integration ? integration->accessibility() : nullptr);
    if (!bridge || bridge->metaObject()->indexOfSlot("enabledChanged(bool)") < 0) {
        toolkitLogger().notice("the toolkit's accessibility bridge could not be turned on");
        return;
    }
    QMetaObject::invokeMethod(bridge, "enabledChanged", Qt::DirectConnection, Q_ARG(bool, true));
}

} // namespace

ToolkitBus toolkitAccessibilityBus(const AccessibleFocus::FoundBus& found, bool alwaysOn)
{
    return {found.answering, !found.answering.empty() && (found.switchedOn || alwaysOn)};
}

ToolkitAccessibilityBus::ToolkitAccessibilityBus(const std::string& namedBus)
{
    if (const char* value = std::getenv(kBusVariable))
        before_ = value;
    const AccessibleFocus::FoundBus found =
        AccessibleFocus(namedBus).answeringBus(std::chrono::steady_clock::now() + kAnswerBound);
    const ToolkitBus toolkit =
        toolkitAccessibilityBus(found, qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    if (!found.found.empty() && found.answering.empty())
        toolkitLogger().logf(LogLevel::notice,
                             "the accessibility bus at \"{}\" is not used: no local socket of it answered",
                             found.found);
    if (!toolkit.bus.empty())
        relay_ = std::make_unique<BusRelay>(toolkit.bus, kAnswerBound);
    handed_ = relay_ && !relay_->address().empty() ? relay_->address() : std::string(kNoAccessibilityBus);
    turnOn_ = toolkit.turnOn && handed_ != kNoAccessibilityBus;
    changed_ = true;
    qputenv(kBusVariable, QByteArray::fromStdString(handed_));
}

ToolkitAccessibilityBus::~ToolkitAccessibilityBus() = default;

void ToolkitAccessibilityBus::handOver()
{
    QAccessible::isActive(); // makes the bridge, which reads the variable once and connects
    if (relay_)
        relay_->closeListener();
    if (turnOn_) {
        turnBridgeOn();
        turnOn_ = false;
    }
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
