#include "kit/ListRowsAccessible.h"

#include "kit/AccessibleFactory.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"

#include <QAccessible>
#include <QtGlobal>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <malloc.h>

// Whether Qt's cache of accessible interfaces is reached to give back its room: through private members of Qt 6.4's.
#define PARLANE_QT_CACHE_SQUEEZES (QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0))
#if PARLANE_QT_CACHE_SQUEEZES
#include <private/qaccessiblecache_p.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace parlane {
namespace {

// Items kept whatever a reader asks for: more than a screenful of rows.
constexpr std::size_t kKeptItems = 256;
// How long a reader that asked for more is quiet (asks nothing of the list or its items) before the items it no longer
// needs go.
constexpr int kReleaseAfterMs = 1000;
// A reader handed many items at once (a GetChildren of every row: megabytes to take in) is quiet while it reads the
// answer: after the answer reached the bus (or, where the toolkit made it, after the last of its items was made), the
// wait grows by this for every 10,000.
constexpr int kTakingInPer10kMs = 300;
// A list of every row still on its way to a reader after this long is one it gave up waiting for (libdbus's default
// wait for an answer, 25 s).
constexpr std::chrono::milliseconds kLongestAnswerWait{25'000};
// Freed items are small and many: beyond this many, what they held is handed back to the system at once.
constexpr std::size_t kTrimAfter = 10'000;

// One row of a ListRows to a screen reader; it reads the row through the list each time, so it is only ever as old
// as its index, which the list keeps right.
class ListRowItemAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // `list` makes and deletes its items: it outlives each.
    ListRowItemAccessible(ListRows* rows, const ListRowsAccessible* list, int row) : rows_(rows), list_(list), row_(row)
    {
    }

    int row() const { return row_; }
    void setRow(int row) { row_ = row; }
    ListRows* rows() const { return rows_; }
    // The name a screen reader last read (empty where its row had nothing to say yet); none before it read one.
    const std::optional<QString>& read() const { return read_; }
    void setRead(const QString& name) { read_ = name; }

    QString name() const
    {
        ListRowSource* source = isValid() ? rows_->source() : nullptr;
        return source ? source->accessibleText(row_) : QString();
    }

    // The bridge asks this first of every question a reader asks of the item.
    bool isValid() const override
    {
        list_->asked();
        return rows_ && row_ >= 0 && row_ < rows_->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return rows_ ? rows_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(rows_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return {};
        read_ = name();
        return *read_;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = rows_->rowRect(row_);
        return {rows_->mapToGlobal(local.topLeft()), local.size()};
    }

    QAccessible::Role role() const override
    {
        return rows_ && rows_->manyRows() ? QAccessible::Cell : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = s.selected && rows_->hasFocus();
        s.disabled = !rows_->isEnabled();
        if (!rows_->isVisible())
            s.invisible = true;
        else if (!rows_->visibleRegion().boundingRect().intersects(rows_->rowRect(row_)))
            s.offscreen = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && row_ == rows_->selectedRow(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<ListRows> rows_;
    const ListRowsAccessible* list_;
    int row_;
    mutable std::optional<QString> read_;
};

#if PARLANE_QT_CACHE_SQUEEZES
// Qt's cache of accessible interfaces keeps in its two tables (by id, by interface) the room of as many as it ever
// held: megabytes after a list of every row. They are private members, named here through an explicit instantiation,
// where access is not checked; only where the fence lets it, since another Qt may name them otherwise.
using IdRoom = QHash<QAccessible::Id, QAccessibleInterface*> QAccessibleCache::*;
using InterfaceRoom = QHash<QAccessibleInterface*, QAccessible::Id> QAccessibleCache::*;
IdRoom idRoom();
InterfaceRoom interfaceRoom();
template <IdRoom ids, InterfaceRoom interfaces>
struct CacheRoom {
    friend IdRoom idRoom() { return ids; }
    friend InterfaceRoom interfaceRoom() { return interfaces; }
};
template struct CacheRoom<&QAccessibleCache::idToInterface, &QAccessibleCache::interfaceToId>;

void squeezeAccessibleCache()
{
    QAccessibleCache* cache = QAccessibleCache::instance();
    (cache->*idRoom()).squeeze();
    (cache->*interfaceRoom()).squeeze();
}
#else
void squeezeAccessibleCache() {}
#endif

ListRowItemAccessible* itemOf(QAccessible::Id id)
{
    return static_cast<ListRowItemAccessible*>(QAccessible::accessibleInterface(id));
}

// The interfaces that exist, by their list: what happens to rows nobody asked about needs none made.
std::unordered_map<const ListRows*, ListRowsAccessible*>& existing()
{
    static std::unordered_map<const ListRows*, ListRowsAccessible*> all;
    return all;
}

QAccessibleInterface* listRowsAccessibility(const QString&, QObject* object)
{
    if (auto* rows = qobject_cast<ListRows*>(object))
        return new ListRowsAccessible(rows);
    return nullptr;
}

// Rows that came or went (all of them for a reset), to the bus.
void tellRows(ListRows* rows, QAccessibleTableModelChangeEvent::ModelChangeType type, int first = -1, int count = 0)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(rows, type);
    if (count > 0) {
        event.setFirstRow(first);
        event.setLastRow(first + count - 1);
    }
    QAccessible::updateAccessibility(&event);
}

} // namespace

ListRowsAccessible::ListRowsAccessible(ListRows* rows)
    : QAccessibleWidget(rows, QAccessible::List), key_(rows),
      toldSelected_(rows->selectedRow())
{
    existing()[key_] = this;
}

ListRowsAccessible::~ListRowsAccessible()
{
    // The widget may be gone: its address is only a key.
    existing().erase(key_);
    for (const auto& [row, id] : made_)
        QAccessible::deleteAccessibleInterface(id);
}

void ListRowsAccessible::install()
{
    installAccessibleFactory(listRowsAccessibility);
}

QAccessible::Role ListRowsAccessible::role() const
{
    // Read when asked, as its items read theirs: the face follows the rows with nothing made again.
    const ListRows* shown = rows();
    return shown && shown->manyRows() ? QAccessible::Table : QAccessible::List;
}

ListRows* ListRowsAccessible::rows() const
{
    return static_cast<ListRows*>(widget());
}

ListRowsAccessible* ListRowsAccessible::of(ListRows* rows, bool make)
{
    if (const auto found = existing().find(rows); found != existing().end())
        return found->second;
    if (!make || !QAccessible::isActive())
        return nullptr;
    return dynamic_cast<ListRowsAccessible*>(QAccessible::queryAccessibleInterface(rows));
}

void ListRowsAccessible::send(QAccessible::Event type, int child) const
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(rows(), type);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void* ListRowsAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ListRowsAccessible::text(QAccessible::Text t) const
{
    QString out = QAccessibleWidget::text(t);
    if (t != QAccessible::Name || !out.isEmpty())
        return out;
    for (QWidget* above = rows()->parentWidget(); above; above = above->parentWidget())
        if (auto* column = qobject_cast<ListColumn*>(above))
            return column->nameOf(rows());
    return out;
}

int ListRowsAccessible::childCount() const
{
    return rows()->source() ? rows()->rowCount() : 0;
}

QAccessibleInterface* ListRowsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    asked();
    if (const auto found = made_.find(index); found != made_.end())
        if (QAccessibleInterface* item = QAccessible::accessibleInterface(found->second))
            return item;
    auto* item = new ListRowItemAccessible(rows(), this, index);
    made_[index] = QAccessible::registerAccessibleInterface(item);
    ++madeSinceQuiet_;
    lastHandedOut_ = lastAsked_;
    if (made_.size() > kKeptItems)
        releaseLater();
    return item;
}

void ListRowsAccessible::releaseLater() const
{
    if (!release_) {
        release_ = std::make_unique<QTimer>();
        release_->setSingleShot(true);
        release_->setInterval(kReleaseAfterMs);
        auto* self = const_cast<ListRowsAccessible*>(this);
        QObject::connect(release_.get(), &QTimer::timeout, [self] { self->releaseIfQuiet(); });
    }
    if (!release_->isActive())
        release_->start();
}

void ListRowsAccessible::asked() const
{
    asked_ = true;
    lastAsked_ = std::chrono::steady_clock::now();
}

void ListRowsAccessible::childrenListed(std::shared_ptr<const platform::ChildrenDelivery> delivery)
{
    asked();
    listed_.push_back({lastAsked_, std::move(delivery)});
}

bool ListRowsAccessible::releaseIfQuiet()
{
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    // A list of every row on its way to a reader keeps them all, however long the bus takes to pass it on: the reader
    // takes it in from when it has it.
    bool onItsWay = false, delivered = false;
    std::erase_if(listed_, [&](const Listed& listed) {
        if (const auto at = listed.delivery->deliveredAt()) {
            lastHandedOut_ = std::max(lastHandedOut_, *at);
            return delivered = true;
        }
        onItsWay = onItsWay || now - listed.since < kLongestAnswerWait;
        return now - listed.since >= kLongestAnswerWait;
    });
    if (onItsWay) {
        asked_ = false;
        if (release_)
            release_->start(kReleaseAfterMs);
        return false;
    }
    // A reader still asking about the items it was handed (one by one, after a GetChildren of every row) keeps them
    // all: the wait goes on until it has been quiet a whole wait since its last question, and after many were handed
    // out, since the last of them for longer.
    if (std::exchange(asked_, false) || delivered) {
        const auto takingIn = milliseconds(std::min<long long>(madeSinceQuiet_, 1'000'000) * kTakingInPer10kMs / 10'000);
        const auto due = std::max(lastAsked_, lastHandedOut_ + takingIn) + milliseconds(kReleaseAfterMs);
        if (release_)
            release_->start(std::max(milliseconds(10), std::chrono::ceil<milliseconds>(due - now)));
        return false;
    }
    releaseUnread();
    madeSinceQuiet_ = 0;
    return true;
}

void ListRowsAccessible::releaseUnread()
{
    const QRect shown = rows()->visibleRegion().boundingRect();
    const auto kept = [&](int row) {
        return row == rows()->selectedRow() || row == toldSelected_ || row == toldFocus_ ||
               rows()->rowRect(row).intersects(shown);
    };
    std::size_t released = 0;
    for (auto at = made_.begin(); at != made_.end();) {
        if (kept(at->first)) {
            ++at;
            continue;
        }
        QAccessible::deleteAccessibleInterface(at->second);
        at = made_.erase(at);
        ++released;
    }
    if (released >= kTrimAfter) {
        squeezeAccessibleCache();
        malloc_trim(0);
    }
}

int ListRowsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* item = dynamic_cast<const ListRowItemAccessible*>(child);
    return item && item->rows() == rows() && item->isValid() ? item->row() : -1;
}

QAccessibleInterface* ListRowsAccessible::childAt(int x, int y) const
{
    const QPoint at = rows()->mapFromGlobal(QPoint(x, y));
    if (!rows()->rect().contains(at))
        return nullptr;
    return child(rows()->rowAt(at.y()));
}

QRect ListRowsAccessible::rect() const
{
    const QRect shown = rows()->visibleRegion().boundingRect();
    if (shown.isEmpty())
        return QAccessibleWidget::rect();
    return {rows()->mapToGlobal(shown.topLeft()), shown.size()};
}

QAccessibleInterface* ListRowsAccessible::focusChild() const
{
    return rows()->hasFocus() ? child(rows()->selectedRow()) : nullptr;
}

QAccessibleInterface* ListRowsAccessible::cellAt(int row, int column) const
{
    return column == 0 ? child(row) : nullptr;
}

QList<QAccessibleInterface*> ListRowsAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> out;
    if (QAccessibleInterface* selected = child(rows()->selectedRow()))
        out << selected;
    return out;
}

int ListRowsAccessible::selectedRowCount() const
{
    return static_cast<int>(selectedRows().size());
}

QList<int> ListRowsAccessible::selectedRows() const
{
    const int selected = rows()->selectedRow();
    return selected >= 0 && selected < childCount() ? QList<int>{selected} : QList<int>{};
}

bool ListRowsAccessible::isRowSelected(int row) const
{
    return row >= 0 && row == rows()->selectedRow();
}

bool ListRowsAccessible::selectRow(int row)
{
    if (row < 0 || row >= childCount())
        return false;
    if (row != rows()->selectedRow() && rows()->source())
        rows()->source()->activate(row);
    return true;
}

void ListRowsAccessible::renumber(const std::function<int(int)>& after)
{
    std::map<int, QAccessible::Id> kept;
    for (const auto& [row, id] : made_) {
        const int now = after(row);
        if (now < 0) {
            QAccessible::deleteAccessibleInterface(id);
            continue;
        }
        if (ListRowItemAccessible* item = itemOf(id))
            item->setRow(now);
        kept.emplace(now, id);
    }
    made_ = std::move(kept);
    for (int* told : {&toldSelected_, &toldFocus_})
        if (*told >= 0)
            *told = after(*told);
}

void ListRowsAccessible::rowsInserted(ListRows* rows, int first, int count)
{
    if (ListRowsAccessible* self = of(rows, false)) {
        self->renumber([first, count](int row) { return row < first ? row : row + count; });
        tellRows(rows, QAccessibleTableModelChangeEvent::RowsInserted, first, count);
    }
}

void ListRowsAccessible::rowsRemoved(ListRows* rows, int first, int count)
{
    if (ListRowsAccessible* self = of(rows, false)) {
        // A removed row's item goes with it.
        self->renumber([first, count](int row) { return row < first ? row : row < first + count ? -1 : row - count; });
        tellRows(rows, QAccessibleTableModelChangeEvent::RowsRemoved, first, count);
    }
}

void ListRowsAccessible::rowsReset(ListRows* rows)
{
    ListRowsAccessible* self = of(rows, false);
    if (!self)
        return;
    for (const auto& [row, id] : self->made_)
        QAccessible::deleteAccessibleInterface(id);
    self->made_.clear();
    // Kept by name: the row the bus knows as selected, and focused, may come back at another index.
    self->toldSelected_ = self->toldSelected_ >= 0 ? kAfterReset : -1;
    self->toldFocus_ = self->toldFocus_ >= 0 ? kAfterReset : -1;
    tellRows(rows, QAccessibleTableModelChangeEvent::ModelReset);
}

void ListRowsAccessible::rowsChanged(ListRows* rows, int first, int count)
{
    ListRowsAccessible* self = of(rows, false);
    if (!self || !QAccessible::isActive())
        return;
    // Only items read before can be said again; one read before its row had anything to say, once it has.
    for (auto at = self->made_.lower_bound(first); at != self->made_.end() && at->first < first + count; ++at) {
        ListRowItemAccessible* item = itemOf(at->second);
        if (!item || !item->read())
            continue;
        if (const QString name = item->name(); name != *item->read()) {
            item->setRead(name);
            self->send(QAccessible::NameChanged, at->first);
        }
    }
}

void ListRowsAccessible::selectionSettled(ListRows* rows)
{
    ListRowsAccessible* self = of(rows, true);
    if (!self)
        return;
    const int now = rows->selectedRow();
    const bool active = QAccessible::isActive();
    if (now != self->toldSelected_) {
        const int before = self->toldSelected_;
        const QString name = now >= 0 && active && rows->source() ? rows->source()->accessibleText(now) : QString();
        // A reset that selects the row it had selected (by what it says) changed nothing a listener knows.
        const bool same = before == kAfterReset && now >= 0 && name == self->toldSelectedName_;
        if (same && self->toldFocus_ == kAfterReset)
            self->toldFocus_ = now;
        self->toldSelected_ = now;
        self->toldSelectedName_ = name;
        if (!same) {
            if (before >= 0 && before < rows->rowCount())
                self->send(QAccessible::SelectionRemove, before);
            if (now >= 0)
                self->send(QAccessible::SelectionAdd, now);
        }
    }
    self->tellFocus();
}

void ListRowsAccessible::focusChanged(ListRows* rows, bool in)
{
    ListRowsAccessible* self = of(rows, in);
    if (!self)
        return;
    if (!in) {
        self->toldFocus_ = -1;
        return;
    }
    // Qt tells of the list's focus once the list has it: the selected item's focus comes after that.
    QMetaObject::invokeMethod(
        rows,
        [rows] {
            if (ListRowsAccessible* after = of(rows, false))
                after->tellFocus();
        },
        Qt::QueuedConnection);
}

void ListRowsAccessible::tellFocus()
{
    const int now = rows()->selectedRow();
    if (!rows()->hasFocus() || now < 0) {
        toldFocus_ = -1;
        return;
    }
    if (now == toldFocus_)
        return;
    toldFocus_ = now;
    send(QAccessible::Focus, now);
}

} // namespace parlane
