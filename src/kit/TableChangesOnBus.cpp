#include "kit/TableChangesOnBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformintegration.h>
#if PARLANE_QT_BRIDGE_DROPS_TABLE_CHANGES
#include <private/qspiaccessiblebridge_p.h>
#endif

#include <algorithm>

namespace parlane::TableChangesOnBus {
namespace {

using Change = QAccessibleTableModelChangeEvent;

// What the bridge names an object, and no object, on the bus.
QString pathOf(QAccessibleInterface* object)
{
    return QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(object));
}
constexpr auto kNoObject = "/org/a11y/atspi/null";

// An AT-SPI object reference: the connection's name and the object's path, (so).
QDBusArgument reference(const QDBusConnection& bus, const QString& path)
{
    QDBusArgument out;
    out.beginStructure();
    out << bus.baseService() << QDBusObjectPath(path);
    out.endStructure();
    return out;
}

} // namespace

std::vector<Signal> signalsFor(const Change& change, int columns)
{
    columns = std::max(columns, 1);
    const int first = change.firstRow(), last = change.lastRow();
    const int rows = last - first + 1;
    switch (change.modelChangeType()) {
    case Change::ModelReset: return {{"ModelChanged", {}, 0, 0}};
    case Change::RowsInserted:
    case Change::RowsRemoved: {
        if (first < 0 || rows <= 0)
            return {{"ModelChanged", {}, 0, 0}};
        const bool inserted = change.modelChangeType() == Change::RowsInserted;
        std::vector<Signal> out{{inserted ? "RowInserted" : "RowDeleted", {}, first, rows}};
        // Each child in turn, as a list that follows them one by one would have them: those that came from the first,
        // those that went from the last (the index each had).
        const int children = rows * columns;
        if (children > kChildrenTold)
            return out;
        for (int i = 0; i < children; ++i) {
            const int index = inserted ? first * columns + i : (last + 1) * columns - 1 - i;
            out.push_back({"ChildrenChanged", inserted ? "add" : "remove", index, 0, inserted ? index : -1});
        }
        return out;
    }
    case Change::ColumnsInserted:
    case Change::ColumnsRemoved:
        return {{change.modelChangeType() == Change::ColumnsInserted ? "ColumnInserted" : "ColumnDeleted", {},
                 change.firstColumn(), change.lastColumn() - change.firstColumn() + 1}};
    case Change::DataChanged: break; // each cell tells its own
    }
    return {};
}

void tell(Change* change)
{
#if PARLANE_QT_BRIDGE_DROPS_TABLE_CHANGES
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    QPlatformAccessibility* platform = integration ? integration->accessibility() : nullptr;
    auto* bridge = qobject_cast<QSpiAccessibleBridge*>(dynamic_cast<QObject*>(platform));
    if (!bridge)
        return;
    const QDBusConnection bus = bridge->dBusConnection();
    QAccessibleInterface* table = change->accessibleInterface();
    if (!bus.isConnected() || !table || !table->isValid())
        return;
    const QAccessibleTableInterface* cells = table->tableInterface();
    const QString path = pathOf(table);
    for (const Signal& signal : signalsFor(*change, cells ? cells->columnCount() : 1)) {
        QAccessibleInterface* child = signal.child >= 0 ? table->child(signal.child) : nullptr;
        const QDBusVariant data(QVariant::fromValue(reference(bus, child ? pathOf(child) : kNoObject)));
        QDBusMessage message =
            QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), signal.member);
        // As the bridge sends its own: the kind, the details, the data and the application.
        message << signal.kind << signal.detail1 << signal.detail2 << QVariant::fromValue(data)
                << QVariant::fromValue(reference(bus, QStringLiteral("/org/a11y/atspi/accessible/root")));
        bus.send(message);
    }
#else
    (void)change;
#endif
}

} // namespace parlane::TableChangesOnBus
