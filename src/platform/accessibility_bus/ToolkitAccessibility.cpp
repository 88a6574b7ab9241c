#include "platform/accessibility_bus/ToolkitAccessibility.h"

#include "platform/accessibility_bus/HandedOutChildren.h"
#include "platform/accessibility_bus/TextAtOffset.h"
#include "platform/log/Logger.h"
#include "platform/accessibility_bus/LocalBus.h"
#include "platform/accessibility_bus/MenuRoles.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTimer>
#include <QtGlobal>
#include <private/qguiapplication_p.h>
#if PARLANE_QT_BRIDGE_MOVES
#include <private/dbusconnection_p.h>
#include <private/qspiaccessiblebridge_p.h>
#endif
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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
bool turnBridgeOn()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    auto* bridge = dynamic_cast<QObject*>(integration ? integration->accessibility() : nullptr);
    if (!bridge || bridge->metaObject()->indexOfSlot("enabledChanged(bool)") < 0 ||
        !QMetaObject::invokeMethod(bridge, "enabledChanged", Qt::DirectConnection, Q_ARG(bool, true))) {
        toolkitLogger().notice("the toolkit's accessibility bridge could not be turned on");
        return false;
    }
    return true;
}

#if PARLANE_QT_BRIDGE_MOVES
// Qt 6.4's bridge keeps its connection to the bus (a DBusConnection, made with no parent to find it by) in a private
// member and has no means to go to another bus. The member is named here through an explicit instantiation, where
// access is not checked: only where the fence in the header lets it, since another Qt's private header may name it
// otherwise.
using BridgeConnectionMember = DBusConnection* QSpiAccessibleBridge::*;
BridgeConnectionMember bridgeConnectionMember();
template <BridgeConnectionMember member>
struct BridgeConnection {
    friend BridgeConnectionMember bridgeConnectionMember() { return member; }
};
template struct BridgeConnection<&QSpiAccessibleBridge::dbusConnection>;

// Has Qt's bridge, not yet on, connect to `address` instead of where it connected at the start: its connection is let
// go, and it connects again as it does to an address the launcher gave (its connectA11yBus), quietly, so that it is
// turned on only once connected. Whether it is connected now.
bool reconnectBridge(const std::string& address)
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    auto* bridge =
        qobject_cast<QSpiAccessibleBridge*>(dynamic_cast<QObject*>(integration ? integration->accessibility() : nullptr));
    QObject* connection = bridge ? bridge->*bridgeConnectionMember() : nullptr;
    if (!connection || connection->metaObject()->indexOfMethod("connectA11yBus(QString)") < 0) {
        toolkitLogger().notice("the toolkit's accessibility bridge cannot be moved to the bus");
        return false;
    }
    // Qt connects by name, and gives back the connection of that name that is there, connected or not.
    QDBusConnection::disconnectFromBus(bridge->dBusConnection().name());
    const QSignalBlocker quiet(connection);
    QMetaObject::invokeMethod(connection, "connectA11yBus", Qt::DirectConnection,
                              Q_ARG(QString, QString::fromStdString(address)));
    if (!bridge->dBusConnection().isConnected()) {
        toolkitLogger().notice("the accessibility bus took no connection of the toolkit's: it is looked for again "
                               "once the switch turns");
        return false;
    }
    return true;
}
#else
bool reconnectBridge(const std::string&)
{
    toolkitLogger().notice("this Qt's accessibility bridge cannot be moved to the bus: a screen reader switched on "
                           "after the start reaches the studio once it is started again");
    return false;
}
#endif

// Qt's bridge hands each key to the screen reader first and waits 100 ms at most; where the reader takes longer (a
// loaded machine), the key goes on to the program all the same, and Qt warns on stderr at each one that a reply did
// not come and the network connection may be broken. Those go to the log instead, the first at info level.
QtMessageHandler toolkitMessages = nullptr;
std::atomic<int> slowKeys{0};

void quietSlowKeys(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QSpiApplication::keyEventError"))) {
        toolkitLogger().log(slowKeys++ == 0 ? LogLevel::info : LogLevel::debug,
                            "a screen reader took longer over a key than the toolkit waits for it: the key went on");
        return;
    }
    if (toolkitMessages)
        toolkitMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

namespace {

// Qt 6.4's bridge names an object by its unique id under this path (and the application "root").
constexpr std::string_view kObjectPath = "/org/a11y/atspi/accessible/";

// The object the bridge names `path`; none where there is none, or it has gone.
QAccessibleInterface* accessibleOnBus(std::string_view path)
{
    if (!path.starts_with(kObjectPath) || path.size() == kObjectPath.size())
        return nullptr;
    const std::string_view digits = path.substr(kObjectPath.size());
    QAccessible::Id id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size())
        return nullptr;
    QAccessibleInterface* object = QAccessible::accessibleInterface(id);
    return object && object->isValid() ? object : nullptr;
}

std::string pathOnBus(QAccessibleInterface* object)
{
    return accessiblePath(QAccessible::uniqueId(object));
}

// How long one slice of a table's children holds the main thread.
constexpr std::chrono::milliseconds kChildrenSlice{8};
// Children that changed while they were told are told again from the start, so many times; then the toolkit tells them.
constexpr int kChildrenTries = 3;
// What stands for a child the bridge names by no id of its own: none (or one no longer valid), and the application.
constexpr QAccessible::Id kNoChild = 0, kApplication = 1;

struct ChildrenTold {
    std::string path;
    TableAnswer answer;
    std::shared_ptr<Delivery> delivery; // goes with the answer
    int count = -1;
    int tries = 0;
    std::vector<QAccessible::Id> children; // as far as they are made
    std::size_t written = 0;               // how many of them are checked and written
    std::string paths;                     // theirs, as the bridge names them, each ended by a NUL

    // The children changed while they were told: from the start again (after a few tries, the toolkit tells them).
    void again()
    {
        count = -1;
        children.clear();
        written = 0;
        paths.clear();
        ++tries;
    }
};

QAccessible::Id idOnBus(QAccessibleInterface* child)
{
    if (!child || !child->isValid())
        return kNoChild;
    return child->role() == QAccessible::Application ? kApplication : QAccessible::uniqueId(child);
}

void writePath(std::string& paths, QAccessible::Id id)
{
    if (id == kNoChild)
        paths += "/org/a11y/atspi/null";
    else if (id == kApplication)
        paths += "/org/a11y/atspi/accessible/root";
    else
        (paths += kObjectPath) += std::to_string(id);
    paths += '\0';
}

// Makes the children, then checks and writes them, until the slice's time is up; true once all are written.
bool tellChildren(ChildrenTold& told, QAccessibleInterface* object, std::chrono::steady_clock::time_point until)
{
    std::vector<QAccessible::Id>& children = told.children;
    const auto total = std::size_t(told.count);
    while (children.size() < total && std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 256 && children.size() < total; ++i)
            children.push_back(idOnBus(object->child(int(children.size()))));
    if (children.size() < total)
        return false;
    if (told.paths.empty())
        told.paths.reserve(total * (kObjectPath.size() + 11));
    // Rows that came and went meanwhile moved their items or took them along.
    while (told.written < total && std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 256 && told.written < total; ++i, ++told.written) {
            const QAccessible::Id id = children[told.written];
            if (id != kNoChild && id != kApplication) {
                QAccessibleInterface* child = QAccessible::accessibleInterface(id);
                if (!child || object->indexOfChild(child) != int(told.written)) {
                    told.again();
                    return false;
                }
            }
            writePath(told.paths, id);
        }
    return told.written == total;
}

void tellChildrenSlice(QObject* context, const std::shared_ptr<ChildrenTold>& told)
{
    QAccessibleInterface* object = accessibleOnBus(told->path);
    if (!object || !object->tableInterface())
        return told->answer(std::nullopt);
    if (const int count = object->childCount(); count != told->count) {
        if (told->count >= 0)
            told->again();
        told->count = count;
        told->children.reserve(std::size_t(count));
    }
    if (told->tries >= kChildrenTries)
        return told->answer(std::nullopt);
    if (!tellChildren(*told, object, std::chrono::steady_clock::now() + kChildrenSlice)) {
        QTimer::singleShot(0, context, [context, told] { tellChildrenSlice(context, told); });
        return;
    }
    TableReply reply;
    reply.children = std::move(told->paths);
    reply.delivery = std::move(told->delivery);
    told->children = {};
    told->answer(std::move(reply));
}

} // namespace

void tellTableChildren(QObject* context, const std::string& path, TableAnswer answer)
{
    auto told = std::make_shared<ChildrenTold>();
    told->path = path;
    told->answer = std::move(answer);
    // A table that keeps what it lists is told when the list reaches the bus, or never will.
    QAccessibleInterface* object = accessibleOnBus(path);
    if (auto* keeper = dynamic_cast<HandedOutChildren*>(object); keeper && object->tableInterface()) {
        auto delivery = std::make_shared<ChildrenDelivery>();
        keeper->childrenListed(delivery);
        told->delivery = std::make_shared<Delivery>([delivery] { delivery->delivered(); });
    }
    tellChildrenSlice(context, told);
}

std::optional<bool> scrollAccessibleText(const TextScroll& scroll)
{
    QAccessibleInterface* object = accessibleOnBus(scroll.path);
    QAccessibleTextInterface* text = object ? object->textInterface() : nullptr;
    if (!text)
        return std::nullopt;
    const int length = text->characterCount();
    if (scroll.start < 0 || scroll.start > length)
        return false;
    text->scrollToSubstring(scroll.start, std::clamp(int(scroll.end), int(scroll.start), length));
    return true;
}

std::optional<TextReply> readAccessibleText(const TextQuestion& question)
{
    QAccessibleInterface* object = accessibleOnBus(question.path);
    QAccessibleTextInterface* text = object ? object->textInterface() : nullptr;
    if (!text)
        return std::nullopt;
    TextReply reply;
    int start = -1, end = -1;
    reply.text = textItem(*text, question.which, question.offset, question.boundary, &start, &end).toStdString();
    reply.start = start;
    reply.end = end;
    return reply;
}

std::optional<TableReply> readTable(const TableQuestion& question)
{
    using Asked = TableQuestion::Asked;
    QAccessibleInterface* object = accessibleOnBus(question.path);
    QAccessibleTableInterface* table = object ? object->tableInterface() : nullptr;
    if (!table)
        return std::nullopt;
    TableReply reply;
    switch (question.asked) {
    case Asked::count:
        reply.count = table->selectedCellCount();
        return reply;
    case Asked::selectedChild: {
        // Every selected cell is made to find the one asked for: a list selects a row or a few.
        const QList<QAccessibleInterface*> cells = table->selectedCells();
        if (question.index < 0 || question.index >= cells.size() || !cells.at(question.index))
            return std::nullopt;
        reply.child = pathOnBus(cells.at(question.index));
        return reply;
    }
    case Asked::childSelected: {
        if (question.index < 0 || question.index >= object->childCount())
            return std::nullopt;
        QAccessibleInterface* child = object->child(question.index);
        QAccessibleTableCellInterface* cell = child ? child->tableCellInterface() : nullptr;
        reply.selected = cell && cell->isSelected();
        return reply;
    }
    case Asked::childExtents:
    case Asked::rowExtent:
    case Asked::columnExtent:
    case Asked::cellSelected: {
        const int columns = table->columnCount();
        int row = question.row, column = question.column;
        if (question.asked == Asked::childExtents) {
            if (columns <= 0 || question.index < 0)
                return std::nullopt;
            row = question.index / columns;
            column = question.index % columns;
        }
        // The toolkit's bridge asks its cell of whatever the call names, unchecked: one out of the table is an error.
        if (row < 0 || row >= table->rowCount() || column < 0 || column >= columns)
            return std::nullopt;
        QAccessibleInterface* child = table->cellAt(row, column);
        QAccessibleTableCellInterface* cell = child ? child->tableCellInterface() : nullptr;
        if (!cell)
            return std::nullopt;
        reply.row = cell->rowIndex();
        reply.column = cell->columnIndex();
        reply.rowExtent = cell->rowExtent();
        reply.columnExtent = cell->columnExtent();
        reply.selected = cell->isSelected();
        return reply;
    }
    case Asked::table:
        return reply;
    case Asked::children: // told a slice at a time: tellTableChildren
        break;
    }
    return std::nullopt;
}

TableReader ToolkitAccessibilityBus::tableReader()
{
    return [this](const TableQuestion& question, TableAnswer answer) {
        QMetaObject::invokeMethod(
            &mainThreadWork_,
            [this, question, answer = std::move(answer)] {
                if (question.asked == TableQuestion::Asked::children)
                    tellTableChildren(&mainThreadWork_, question.path, answer);
                else
                    answer(readTable(question));
            },
            Qt::QueuedConnection);
    };
}

TextScroller ToolkitAccessibilityBus::scroller()
{
    if constexpr (!kRelayScrollsText)
        return {};
    return [this](const TextScroll& scroll, ScrollAnswer answer) {
        QMetaObject::invokeMethod(
            &mainThreadWork_, [scroll, answer = std::move(answer)] { answer(scrollAccessibleText(scroll)); },
            Qt::QueuedConnection);
    };
}

TextReader ToolkitAccessibilityBus::textReader()
{
    return [this](const TextQuestion& question, TextAnswer answer) {
        QMetaObject::invokeMethod(
            &mainThreadWork_, [question, answer = std::move(answer)] { answer(readAccessibleText(question)); },
            Qt::QueuedConnection);
    };
}

std::unique_ptr<BusRelay> ToolkitAccessibilityBus::relayTo(const std::string& bus)
{
    return std::make_unique<BusRelay>(bus, kAnswerBound, scroller(), tableReader(), kRelayAnswersOfTables,
                                      textReader());
}

ToolkitBus toolkitAccessibilityBus(const FoundBus& found, bool alwaysOn)
{
    return {found.answering, !found.answering.empty() && (found.switchedOn || alwaysOn)};
}

ToolkitAccessibilityBus::ToolkitAccessibilityBus(const std::string& namedBus) : namedBus_(namedBus)
{
    toolkitMessages = qInstallMessageHandler(quietSlowKeys);
    if (const char* value = std::getenv(kBusVariable))
        before_ = value;
    const FoundBus found =
        AccessibilityBus(namedBus).answering(std::chrono::steady_clock::now() + kAnswerBound);
    const ToolkitBus toolkit =
        toolkitAccessibilityBus(found, qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    if (!found.found.empty() && found.answering.empty())
        toolkitLogger().logf(LogLevel::notice,
                             "the accessibility bus at \"{}\" is not used: no local socket of it answered",
                             found.found);
    if (!toolkit.bus.empty())
        relay_ = relayTo(toolkit.bus);
    handed_ = relay_ && !relay_->address().empty() ? relay_->address() : std::string(kNoAccessibilityBus);
    turnOn_ = toolkit.turnOn && handed_ != kNoAccessibilityBus;
    changed_ = true;
    qputenv(kBusVariable, QByteArray::fromStdString(handed_));
}

ToolkitAccessibilityBus::~ToolkitAccessibilityBus()
{
    qInstallMessageHandler(toolkitMessages);
}

void ToolkitAccessibilityBus::handOver()
{
    QAccessible::isActive(); // makes the bridge, which reads the variable once and connects
    if (relay_)
        relay_->closeListener();
    if (turnOn_) {
        on_ = turnBridgeOn();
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

void ToolkitAccessibilityBus::join(const std::string& bus)
{
    if (on_)
        return;
    auto relay = relayTo(bus);
    if (relay->address().empty())
        return;
    if (!reconnectBridge(relay->address()))
        return;
    relay->closeListener();
    handed_ = relay->address();
    relay_ = std::move(relay); // the relay of the start ends with the connection let go
    on_ = turnBridgeOn();
    if (on_)
        toolkitLogger().notice("the desktop's accessibility switch is on: the toolkit has joined the accessibility bus");
}

ToolkitAccessibilityBus::Following::Following(ToolkitAccessibilityBus& toolkit)
{
    if (toolkit.turnedOn())
        return;
    watch_.emplace(sdbus::sessionBusAddress(), [this, &toolkit] {
        if (toolkit.turnedOn())
            return;
        const FoundBus found =
            AccessibilityBus(toolkit.namedBus_).answering(std::chrono::steady_clock::now() + kAnswerBound);
        const ToolkitBus handed =
            toolkitAccessibilityBus(found, qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        if (!handed.turnOn) {
            toolkitLogger().debug(found.answering.empty() && !found.found.empty()
                                      ? "the accessibility switch may have turned: the bus did not answer"
                                      : "the accessibility switch may have turned: it is off, or no bus runs");
            return;
        }
        QMetaObject::invokeMethod(
            &mainThread_, [&toolkit, bus = handed.bus] { toolkit.join(bus); }, Qt::QueuedConnection);
    });
}

ToolkitAccessibilityBus::Following::~Following() = default;

} // namespace parlane::platform
