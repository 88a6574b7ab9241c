/*
 * Shows a whole list from a ListRowSource in one widget. It keeps each row's height, a wraps flag,
 * and the running tops, so hit tests and painting touch only the rows in question. The source's
 * insert, remove, change and reset signals patch these arrays, lay them out again, tell the
 * accessibility layer, and then call selectionMayHaveMoved. Sibling ListRows under one parent act
 * as groups of one list, ordered by y: the Tab stop, the focus ring and the arrow, page, Home and
 * End keys all cross between them. Keys and clicks never set the selection here; they call the
 * source's activate, and the selection comes back through the rows' data.
 */
#include "kit/ListRows.h"

#include "kit/FocusInView.h"
#include "kit/FocusRing.h"
#include "kit/InputStyle.h"
#include "kit/KitPainting.h"
#include "kit/ListRowPainter.h"
#include "kit/ListRowsAccessible.h"
#include "kit/StudioPalette.h"
#include "kit/TabOrder.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace parlane {
namespace {

constexpr double kRowRingRadius = 4;

} // namespace

ListRows::ListRows(ListRowSource* source, QWidget* parent) : QWidget(parent), source_(source)
{
    ListRowsAccessible::install();
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The list starts with no focus; updateFocusPolicy decides once the rows and groups are known.
    setFocusPolicy(Qt::NoFocus);
    connect(source_, &ListRowSource::rowsInserted, this, &ListRows::inserted);
    connect(source_, &ListRowSource::rowsRemoved, this, &ListRows::removed);
    connect(source_, &ListRowSource::rowsChanged, this, &ListRows::changed);
    connect(source_, &ListRowSource::reset, this, &ListRows::rebuild);
    rebuild();
}

void ListRows::setManyRows(bool many)
{
    // Its accessible face reads it when asked.
    manyRows_ = many;
}

int ListRows::measure(int index) const
{
    // Rows are measured at 296 until the first resize gives a real width.
    const int width = measuredWidth_ > 0 ? measuredWidth_ : 296;
    ListRowData shape = source_->rowShape(index);
    // Besides the height, measure leaves whether the row wraps in measuredWraps_ and keeps
    // selected_ in step with the row's data; callers read measuredWraps_ right after each call.
    measuredWraps_ = shape.titleLineLimit > 1;
    if (shape.isSelected)
        selected_ = index;
    else if (selected_ == index)
        selected_ = -1;
    // Long lists repeat a few shapes: one measurement serves the run of equal ones.
    if (lastMeasured_ && lastMeasured_->width == width && lastMeasured_->shape == shape)
        return lastMeasured_->height;
    const int height = ListRowPainter::height(shape, width);
    lastMeasured_ = Measured{std::move(shape), width, height};
    return height;
}

void ListRows::rebuild()
{
    // A null source gives zero rows.
    const int count = source_ ? source_->rowCount() : 0;
    heights_.assign(count, 0);
    wraps_.assign(count, false);
    selected_ = -1;
    for (int i = 0; i < count; ++i) {
        heights_[i] = measure(i);
        wraps_[i] = measuredWraps_;
    }
    // With zero rows the hover index becomes -1; otherwise it is clamped to the last row.
    hovered_ = std::min(hovered_, count - 1);
    pressed_ = -1;
    relayout();
    ListRowsAccessible::rowsReset(this);
    selectionMayHaveMoved();
    update();
}

void ListRows::relayout()
{
    // tops_ has one more entry than there are rows. Heights 56, 40 and 56 give tops 0, 56, 96 and
    // 152, and a fixed height of 152.
    tops_.assign(heights_.size() + 1, 0);
    for (std::size_t i = 0; i < heights_.size(); ++i)
        tops_[i + 1] = tops_[i] + heights_[i];
    setFixedHeight(tops_.back());
    updateGeometry();
}

void ListRows::inserted(int first, int count)
{
    // The old selection is shifted first; measuring the new rows then moves it if one of them is
    // the selected one.
    if (selected_ >= first)
        selected_ += count;
    for (int i = 0; i < count; ++i) {
        heights_.insert(heights_.begin() + first + i, measure(first + i));
        wraps_.insert(wraps_.begin() + first + i, measuredWraps_);
    }
    // The pointer stays over the same row data.
    if (hovered_ >= first)
        hovered_ += count;
    pressed_ = -1;
    relayout();
    ListRowsAccessible::rowsInserted(this, first, count);
    selectionMayHaveMoved();
    update();
}

void ListRows::removed(int first, int count)
{
    heights_.erase(heights_.begin() + first, heights_.begin() + first + count);
    wraps_.erase(wraps_.begin() + first, wraps_.begin() + first + count);
    // A selection inside the removed range is lost; one after it moves up by count.
    if (selected_ >= first + count)
        selected_ -= count;
    else if (selected_ >= first)
        selected_ = -1;
    if (hovered_ >= first + count)
        hovered_ -= count;
    else if (hovered_ >= first)
        hovered_ = -1;
    pressed_ = -1;
    relayout();
    ListRowsAccessible::rowsRemoved(this, first, count);
    selectionMayHaveMoved();
    update();
}

void ListRows::changed(int first, int count)
{
    bool moved = false;
    // The loop stops at rowCount, so a range that runs past the end is cut short.
    for (int i = first; i < first + count && i < rowCount(); ++i) {
        const int h = measure(i);
        wraps_[i] = measuredWraps_;
        if (h != heights_[i]) {
            heights_[i] = h;
            moved = true;
        }
    }
    // Only a change of height moves the rows below it; otherwise just the changed rows' rects
    // repaint.
    if (moved) {
        relayout();
        update();
    } else {
        // Only the changed rows repaint.
        for (int i = first; i < first + count && i < rowCount(); ++i)
            update(rowRect(i));
    }
    ListRowsAccessible::rowsChanged(this, first, count);
    selectionMayHaveMoved();
}

QRect ListRows::rowRect(int index) const
{
    if (index < 0 || index >= rowCount())
        return {};
    return QRect(0, tops_[index], width(), heights_[index]);
}

int ListRows::rowAt(int y) const
{
    if (heights_.empty() || y < 0 || y >= tops_.back())
        return -1;
    // upper_bound finds the first top greater than y, and the row before it holds y. With tops 0,
    // 56, 96 and 152 and y = 60, it lands on 96 at index 2, so the row is 1.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return static_cast<int>(it - tops_.begin()) - 1;
}

QStringList ListRows::shownTexts() const
{
    QStringList out;
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        return out;
    // This walks from the row at the visible top until a row starts below the visible bottom,
    // collecting the titles of the rows at least partly shown.
    for (int i = std::max(0, rowAt(visible.top())); i >= 0 && i < rowCount() && tops_[i] <= visible.bottom(); ++i)
        out << source_->row(i).title;
    return out;
}

void ListRows::setKeyHandler(std::function<bool(QKeyEvent*)> handler)
{
    keyHandler_ = std::move(handler);
    updateFocusPolicy();
}

void ListRows::updateFocusPolicy()
{
    // An empty list would be a stop of the Tab chain with nothing to mark; of the groups of one list, the one that
    // holds the selection is the stop, so that Tab passes the list once.
    Qt::FocusPolicy policy = Qt::NoFocus;
    if (rowCount() > 0) {
        // A group with a key handler or the selection is always a stop. Otherwise, only the
        // topmost group with rows is, and only while no group holds the selection. The others take
        // ClickFocus, so a click still focuses them.
        bool stop = keyHandler_ || selected_ >= 0;
        if (!stop) {
            const auto all = groups();
            const bool selectedElsewhere =
                std::any_of(all.begin(), all.end(), [](const ListRows* g) { return g->selected_ >= 0; });
            const auto firstFilled =
                std::find_if(all.begin(), all.end(), [](const ListRows* g) { return g->rowCount() > 0; });
            stop = !selectedElsewhere && firstFilled != all.end() && *firstFilled == this;
        }
        policy = stop ? Qt::StrongFocus : Qt::ClickFocus;
    }
    setFocusPolicy(policy);
    // Letters typed at an empty list would go nowhere; the rows may still be changing, so a turn later.
    if (policy == Qt::NoFocus && window()->focusWidget() == this)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The check is repeated when the queued call runs, because rows may have arrived
                // in the meantime.
                if (focusPolicy() == Qt::NoFocus && window()->focusWidget() == this)
                    focusControlBefore();
            },
            Qt::QueuedConnection);
}

bool ListRows::focusControlBefore()
{
    const QWidget* column = parentWidget();
    // This walks back through the focus chain to the nearest Tab stop inside the same parent, and
    // gives up when the chain comes back round to this list.
    for (QWidget* w = previousInFocusChain(); column && w != this; w = w->previousInFocusChain())
        if (column->isAncestorOf(w) && isTabStop(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    return false;
}

std::vector<ListRows*> ListRows::groups() const
{
    std::vector<ListRows*> all;
    // The groups are the visible direct children of the parent, plus this list even when hidden,
    // sorted by y; the stable sort keeps child order for equal y.
    if (QWidget* parent = parentWidget()) {
        for (ListRows* group : parent->findChildren<ListRows*>(Qt::FindDirectChildrenOnly))
            if (!group->isHidden())
                all.push_back(group);
    }
    if (std::find(all.begin(), all.end(), this) == all.end())
        all.push_back(const_cast<ListRows*>(this));
    std::stable_sort(all.begin(), all.end(), [](const ListRows* a, const ListRows* b) { return a->y() < b->y(); });
    return all;
}

void ListRows::selectionMayHaveMoved()
{
    const auto all = groups();
    // Every group's policy is refreshed first, because a selection moving between groups changes
    // which one is the stop.
    for (ListRows* group : all)
        group->updateFocusPolicy();
    // The focus goes with the selection into another group.
    for (ListRows* group : all) {
        // A focused group that lost the selection hands the focus to the group that now holds it.
        if (!group->hasFocus() || group->selected_ >= 0)
            continue;
        const auto holder = std::find_if(all.begin(), all.end(), [](const ListRows* g) { return g->selected_ >= 0; });
        if (holder != all.end())
            (*holder)->setFocus(Qt::OtherFocusReason);
        break;
    }
    ListRowsAccessible::selectionSettled(this);
    // Revealing happens once per new selection; settledSelected_ stops a repeated notice from
    // scrolling again.
    if (selected_ == settledSelected_)
        return;
    settledSelected_ = selected_;
    // A list with a key handler scrolls as its screen says.
    if (hasFocus() && !keyHandler_ && selected_ >= 0)
        FocusInView::reveal(this);
}

QSize ListRows::sizeHint() const
{
    return {296, tops_.empty() ? 0 : tops_.back()};
}

QVariant ListRows::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input-method popups are placed at the selected row.
    if (query == Qt::ImCursorRectangle && selected_ >= 0 && selected_ < rowCount())
        return rowRect(selected_);
    return QWidget::inputMethodQuery(query);
}

void ListRows::paintEvent(QPaintEvent* event)
{
    if (!source_ || heights_.empty())
        return;
    QPainter painter(this);
    const Appearance appearance = StudioAppearance::of(this);
    const QRect area = event->rect();
    const bool ring = FocusRing::wanted(this);
    bool grown = false;
    // rowAt gives -1 above the rows, so the start is clamped to 0; painting stops at the first row
    // starting below the damaged area.
    for (int i = std::max(0, rowAt(area.top())); i < rowCount() && tops_[i] <= area.bottom(); ++i) {
        const ListRowData row = source_->row(i);
        // A meta that wraps is only known once the row's text is: rows in view take the height it needs.
        if (row.metaLineLimit > 1) {
            const int height = ListRowPainter::height(row, width());
            // Heights found while painting cannot relayout mid-paint, so the relayout is queued to
            // run after.
            grown = grown || height != heights_[i];
            heights_[i] = height;
        }
        ListRowPainter::paint(painter, rowRect(i), row, i == hovered_, appearance);
        if (ring && row.isSelected) {
            // Inside the row, clear of its bottom hairline.
            constexpr double inset = kFocusRingReach + 1;
            // The inset keeps the ring inside the row, and the extra 1 at the bottom keeps it off
            // the hairline.
            paintFocusRing(painter, QRectF(rowRect(i)).adjusted(inset, inset, -inset, -inset - 1), kRowRingRadius,
                           StudioPalette::accent.resolve(appearance));
        }
    }
    // The first group of a list with nothing selected is its stop: the ring goes round the group.
    if (ring && selected_ < 0) {
        constexpr double inset = kFocusRingReach + 1;
        paintFocusRing(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset - 1), kRowRingRadius,
                       StudioPalette::accent.resolve(appearance));
    }
    if (grown)
        QMetaObject::invokeMethod(
            this,
            [this] {
                relayout();
                update();
            },
            Qt::QueuedConnection);
}

void ListRows::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Work is done only when the width changes, and only the rows flagged as wrapping are measured
    // again.
    if (width() != measuredWidth_) {
        measuredWidth_ = width();
        // Heights follow the width only where titles wrap: a long list whose titles keep to a line asks for no row.
        bool moved = false;
        for (int i = 0; i < rowCount(); ++i) {
            if (wraps_[i]) {
                const int h = measure(i);
                moved = moved || h != heights_[i];
                heights_[i] = h;
                wraps_[i] = measuredWraps_;
            }
        }
        if (moved)
            relayout();
    }
}

void ListRows::setHovered(int index)
{
    if (index == hovered_)
        return;
    // rowRect of -1 is empty, so updating an old or new hover of -1 repaints nothing.
    const QRect before = rowRect(hovered_);
    hovered_ = index;
    update(before);
    update(rowRect(hovered_));
}

void ListRows::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(rowAt(event->position().toPoint().y()));
}

void ListRows::leaveEvent(QEvent*)
{
    setHovered(-1);
}

void ListRows::mousePressEvent(QMouseEvent* event)
{
    // Only a left press records a row; any other button clears it.
    pressed_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint().y()) : -1;
    // Using the mouse turns keyboard marks off.
    FocusRing::setKeyboardMarks(this, false);
    // A list with NoFocus is not focused by a click.
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
}

void ListRows::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint().y());
    // A row is activated only when the left release lands on the row that was pressed.
    if (event->button() == Qt::LeftButton && row >= 0 && row == pressed_ && source_)
        source_->activate(row);
    pressed_ = -1;
}

void ListRows::contextMenuEvent(QContextMenuEvent* event)
{
    // A right-click below the last row does nothing.
    const int row = rowAt(event->pos().y());
    if (row < 0 || !source_)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleMenu(menu);
    source_->fillContextMenu(row, menu);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void ListRows::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    followFocus();
    ListRowsAccessible::focusChanged(this, true);
}

void ListRows::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Its groups are known once it sits in its parent.
    for (ListRows* group : groups())
        group->updateFocusPolicy();
}

void ListRows::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    followFocus();
    ListRowsAccessible::focusChanged(this, false);
}

void ListRows::followFocus()
{
    // The ring is shown or hidden to match the new focus, then the list repaints.
    FocusRing::setShown(this, FocusRing::wanted(this));
    update();
}

void ListRows::keyPressEvent(QKeyEvent* event)
{
    // A key that moves the focus turns keyboard marks back on.
    if (FocusRing::movesFocus(this, event))
        FocusRing::setKeyboardMarks(this, true);
    // The key handler sees the key first, and returning true consumes it.
    if (keyHandler_ && keyHandler_(event))
        return;
    // The keypad modifier is ignored, so keypad arrows count as plain keys.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down: moveSelection(event->key() == Qt::Key_Down ? 1 : -1); return;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: jumpSelection(static_cast<Qt::Key>(event->key())); return;
        default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

void ListRows::jumpSelection(Qt::Key key)
{
    // The rows of every group of the list, top to bottom, with their tops in the groups' parent.
    struct Place {
        ListRows* group;
        int row;
        int top;
    };
    std::vector<Place> places;
    int current = -1;
    for (ListRows* group : groups()) {
        if (!group->source_)
            continue;
        for (int i = 0; i < group->rowCount(); ++i) {
            // current stays -1 when the selection is not in this group.
            if (group == this && i == selected_)
                current = static_cast<int>(places.size());
            places.push_back({group, i, group->y() + group->tops_[i]});
        }
    }
    if (places.empty())
        return;
    const int last = static_cast<int>(places.size()) - 1;
    // Home, and any other key, goes to the first row of the first group.
    int target = 0;
    if (key == Qt::Key_End) {
        target = last;
    } else if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
        // A page is what the list's view shows: the row a page away, at least the next one.
        int page = visibleRegion().boundingRect().height();
        for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(this)) {
                page = area->viewport()->height();
                break;
            }
        }
        if (current < 0) {
            // With no selection here, PageDown goes to the first row and PageUp to the last.
            target = key == Qt::Key_PageDown ? 0 : last;
        } else if (key == Qt::Key_PageDown) {
            target = current;
            // With tops 0, 56, 96, 152 and 208, the current row at 56 and a page of 100, rows
            // starting up to 156 are passed, so the target is the row at 152.
            while (target < last && places[target + 1].top <= places[current].top + page)
                ++target;
            target = std::min(std::max(target, current + 1), last);
        } else {
            target = current;
            while (target > 0 && places[target - 1].top >= places[current].top - page)
                --target;
            target = std::max(std::min(target, current - 1), 0);
        }
    }
    const Place& place = places[target];
    // Activation is skipped when the target is the row already selected.
    if (place.group != this || place.row != selected_)
        place.group->source_->activate(place.row);
}

void ListRows::moveSelection(int step)
{
    if (!source_ || rowCount() == 0)
        return;
    // With no selection, Down picks this group's first row and Up its last.
    if (selected_ < 0) {
        source_->activate(step > 0 ? 0 : rowCount() - 1);
        return;
    }
    const int target = selected_ + step;
    if (target >= 0 && target < rowCount()) {
        source_->activate(target);
        return;
    }
    // On into the nearest group with rows that way; at the list's end the selection stays.
    const auto all = groups();
    auto at = std::find(all.begin(), all.end(), this);
    // This steps group by group, skipping empty ones; at either end of the list the selection
    // stays where it is.
    while (true) {
        if (step > 0 ? at + 1 == all.end() : at == all.begin())
            return;
        at += step > 0 ? 1 : -1;
        if ((*at)->rowCount() > 0 && (*at)->source_) {
            (*at)->source_->activate(step > 0 ? 0 : (*at)->rowCount() - 1);
            return;
        }
    }
}

} // namespace parlane
