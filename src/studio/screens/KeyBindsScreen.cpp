/*
 * Builds the Key Binds screen from KeyBindsScreenModel and redraws it on each `changed`. render
 * pushes the group rows, the crumb and each bind's state onto the rows. Whenever the model's
 * revision differs from the one last built, render first calls buildRows to replace every row.
 * buildRows keeps keyboard focus on the matching part of the new row and lets the old rows go only
 * after the focus has moved. groupChanged scrolls the pane to that group's box, and hiding the
 * screen for good, or destroying it, calls the model's leave.
 */
#include "studio/screens/KeyBindsScreen.h"

#include "kit/BindRow.h"
#include "kit/DetailPane.h"
#include "kit/FocusHeir.h"
#include "kit/Hairline.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/QtText.h"
#include "kit/Question.h"
#include "kit/StudioButton.h"
#include "kit/StudioColumns.h"
#include "kit/StudioGroup.h"
#include "kit/StudioNote.h"
#include "kit/StudioPalette.h"
#include "studio/screens/GroupRowSource.h"

#include <QApplication>
#include <QHideEvent>
#include <QPainterPath>
#include <QVBoxLayout>

#include <vector>

namespace parlane {
namespace {

constexpr int kBindScrollMilliseconds = 200;

// The rows of a group, kept inside the box's outline: a filled row (hovered, recording) leaves the outline
// and the box's rounded bottom corners alone.
class GroupRows : public QWidget {
protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        constexpr double radius = 8;
        QPainterPath shape;
        // The rounded rect starts 2×radius above the widget, so only its bottom corners curve
        // inside it. With radius 8 and a height of 100, the shape runs from -16 to 100, and its
        // top curves fall outside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0, -2 * radius, 0, 0), radius, radius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
};

} // namespace

KeyBindsScreen::KeyBindsScreen(platform::HotKeyKit& hotKeys, const RecordingCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), model_(hotKeys, coordinator)
{
    list_ = new ListColumn("Key Binds");
    list_->setAccessory(q(KeyBindsScreenModel::groupCountText()), std::nullopt);
    const auto& groups = KeyBindsScreenModel::groups();
    // The source asks the model for each group's meta text and for the chosen group, and a click
    // on a row selects that group in the model.
    groupSource_ = makeGroupRowSource<KeyBindGroup>(
        groups, [](KeyBindGroup group) { return KeyBindsScreenModel::metaText(group); },
        [this] { return model_.group(); }, [this](KeyBindGroup group) { model_.selectGroup(group); }, this);
    groupRows_ = new ListRows(groupSource_);
    list_->addContent(groupRows_);

    pane_ = new DetailPane;
    pane_->addToolbarItem(new PaneToolbarTitle("Key Binds"));
    pane_->addToolbarStretch();
    reset_ = new StudioButton("Reset to defaults", [this] { model_.askToReset(); });
    pane_->addToolbarItem(reset_);

    crumb_ = new PaneCrumb({q(KeyBindsScreenModel::crumb(model_.group()))});
    pane_->addContent(crumb_);
    auto* stack = new QWidget;
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(14);
    // Each group's box and content widget are kept by group: buildRows refills the content and
    // scrollToGroup finds the box.
    for (const KeyBindGroup group : groups) {
        auto* box = new StudioGroup(q(std::string(toRaw(group))));
        auto* content = new GroupRows;
        auto* contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        contentLayout->setSpacing(0);
        // One-pixel side and bottom margins leave the box's outline visible around the masked
        // rows.
        box->contentLayout()->setContentsMargins(1, 0, 1, 1);
        box->addContent(content);
        stackLayout->addWidget(box);
        groupBoxes_[group] = box;
        groupContents_[group] = content;
    }
    stackLayout->addWidget(new StudioNote(KeyBindsScreenModel::note()));
    pane_->addContent(stack);

    auto* columns = new StudioColumns(list_, pane_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(columns);

    connect(&model_, &KeyBindsScreenModel::changed, this, &KeyBindsScreen::render);
    connect(&model_, &KeyBindsScreenModel::groupChanged, this, &KeyBindsScreen::scrollToGroup);
    // builtRevision_ starts at -1, so this first render builds the rows that the loop in render
    // then looks up with rows_.at.
    render();
}

KeyBindsScreen::~KeyBindsScreen()
{
    // Disconnecting first keeps any signal raised by leave from reaching render while the screen
    // is being destroyed.
    disconnect(&model_, nullptr, this, nullptr);
    model_.leave();
}

BindRow* KeyBindsScreen::row(const std::string& bindID) const
{
    const auto it = rows_.find(bindID);
    return it == rows_.end() ? nullptr : it->second;
}

void KeyBindsScreen::hideEvent(QHideEvent* event)
{
    // The window closing or the screen going away; a minimised window keeps its recording.
    if (!event->spontaneous())
        model_.leave();
    QWidget::hideEvent(event);
}

void KeyBindsScreen::render()
{
    // Every group row is refreshed, so the chosen mark and meta texts follow the model.
    groupSource_->notifyChanged(0, static_cast<int>(KeyBindsScreenModel::groups().size()));
    crumb_->setParts({q(KeyBindsScreenModel::crumb(model_.group()))});
    // A row made anew for a recording that ended says what it is now, as a row that stops recording does.
    const std::optional<std::string> ended = builtRevision_ != model_.revision() ? buildRows() : std::nullopt;
    BindRow* starting = nullptr;
    for (const auto& bind : KeyBind::all()) {
        BindRow* bindRow = rows_.at(bind.id());
        // The row that starts recording goes last, so that its prompt is said after the one that stopped.
        if (model_.isCapturing(bind))
            starting = bindRow;
        else
            bindRow->setCapturing(false);
        bindRow->setHeldElsewhere(model_.isHeldElsewhere(bind));
        const auto refusal = model_.refusalFor(bind);
        bindRow->setRefusal(refusal ? std::optional<QString>(q(*refusal)) : std::nullopt, model_.refusalRebinds(bind));
    }
    // The ended row says its name only while the screen is visible.
    if (ended && isVisible())
        rows_.at(*ended)->sayName();
    if (starting)
        starting->setCapturing(true);
    // alert_ is a QPointer, so it becomes null once the question box is destroyed, and a later
    // reset request can open a new one.
    if (model_.isConfirmingReset() && !alert_)
        alert_ = openQuestion(this, "Reset key binds to defaults?",
                              "All nine shortcuts go back to the keys they shipped with. Nothing else changes \u2014 "
                              "your styles, models, dictionary and recordings are untouched.",
                              "Reset", QMessageBox::DestructiveRole, [this](bool reset) {
                                  if (reset)
                                      model_.reset();
                                  else
                                      model_.cancelReset();
                              });
}

std::optional<std::string> KeyBindsScreen::buildRows()
{
    // The revision is recorded first, so the next render rebuilds only after the model's revision
    // moves on.
    builtRevision_ = model_.revision();
    // A keyboard user stays on the row they were on.
    std::optional<std::string> focusedID;
    const BindRow* focusedRow = nullptr;
    std::optional<std::string> ended;
    const QWidget* focused = QApplication::focusWidget();
    // This notes which old row holds the focus and which one was recording but no longer is. rows_
    // is ordered by id, so when several rows qualify the last id wins.
    for (const auto& [id, old] : rows_) {
        if (focused && old->isAncestorOf(focused)) {
            focusedID = id;
            focusedRow = old;
        }
        if (old->content().isCapturing && !model_.isCapturing(KeyBind::withID(id)))
            ended = id;
    }
    std::vector<QWidget*> oldRows;
    for (const auto& [id, old] : rows_)
        oldRows.push_back(old);
    rows_.clear();
    for (const KeyBindGroup group : KeyBindsScreenModel::groups()) {
        QWidget* content = groupContents_.at(group);
        auto* layout = static_cast<QVBoxLayout*>(content->layout());
        // Each group's layout is emptied: hairlines are deleted later, while BindRows stay alive
        // in oldRows for the focus hand-over.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget(); widget && !dynamic_cast<BindRow*>(widget))
                widget->deleteLater();
            delete item;
        }
        bool first = true;
        for (const auto& bind : binds(group)) {
            // A hairline goes between two rows, never before the first.
            if (!first)
                layout->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
            first = false;
            // The row is given the title, optional detail, current cap and capturing state, and
            // its two actions rebind or clear this bind through the model.
            auto* bindRow = new BindRow(
                {q(bind.title), bind.detail ? std::optional<QString>(q(*bind.detail)) : std::nullopt,
                 q(model_.cap(bind)), model_.isCapturing(bind), std::nullopt},
                [this, bind] { model_.rebind(bind); }, [this, bind] { model_.clear(bind); });
            bindRow->setObjectName(q(model_.rowIdentity(bind)));
            layout->addWidget(bindRow);
            rows_[bind.id()] = bindRow;
        }
    }
    QWidget* heir = nullptr;
    if (focusedID) {
        // Shown now, not a turn later as its layout would: the focus goes straight to it.
        BindRow* now = rows_.at(*focusedID);
        now->show();
        // The row's name carries the revision: the bind's id finds the new row, the names of its parts the heir.
        heir = FocusHeir::byName(focused, focusedRow, now);
    }
    // The old rows go only once the focus is on the new one.
    FocusHeir::handOver(heir, oldRows);
    return ended;
}

void KeyBindsScreen::scrollToGroup(KeyBindGroup group)
{
    // Scrolls the pane so the group's box reaches the top, over 200 ms.
    pane_->scrollToTop(groupBoxes_.at(group), kBindScrollMilliseconds);
}

} // namespace parlane
