/*
 * Builds the Behaviors screen once in the constructor: the group list, the pane with one section
 * per group, the updates panel, the closing note, and a Row per behaviour keyed by its title.
 * After that, render() only pushes model state into those widgets each time the model emits
 * changed(), and groupChanged scrolls the pane to that group's section. Switch flips reach the
 * model through rows_. render() sets switches back under a signal blocker so those writes do not
 * loop into the model. State loads on each non-spontaneous show, and permissions are read again
 * when the application becomes active.
 */
#include "studio/screens/BehaviorsScreen.h"

#include "app/SoftwareUpdates.h"
#include "kit/DetailPane.h"
#include "kit/Dimming.h"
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
#include "kit/StudioGroupRow.h"
#include "kit/StudioNote.h"
#include "kit/StudioPalette.h"
#include "kit/StudioSwitch.h"
#include "studio/screens/GroupRowSource.h"
#include "studio/screens/PermissionBanner.h"
#include "studio/screens/UpdatesPanel.h"

#include <QGuiApplication>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace parlane {
namespace {

// Duration of the animated scroll to a chosen group's section.
constexpr int kBehaviorScrollMilliseconds = 200;

// Returns a widget that stretches across with a zero-margin vertical layout; callers add children
// through layout().
QWidget* verticalStack(int spacing)
{
    auto* stack = new QWidget;
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return stack;
}

} // namespace

BehaviorsScreen::BehaviorsScreen(platform::ModelContext& context, BehaviorSettings& behaviors,
                                 platform::LoginItem loginItem, SoftwareUpdates& updates, PermissionReads reads,
                                 platform::TaskScope* tasks, QWidget* parent)
    : QWidget(parent), model_(context, behaviors, std::move(loginItem), std::move(reads), tasks)
{
    list_ = new ListColumn("Behaviors");
    list_->setAccessory(q(BehaviorsScreenModel::groupCountText()), std::nullopt);
    // The row source asks the model for the current group through a callback instead of keeping a
    // copy, and a click goes to selectGroup.
    groupSource_ = makeGroupRowSource<BehaviorGroup>(
        BehaviorsScreenModel::groups(), [](BehaviorGroup group) { return BehaviorsScreenModel::metaText(group); },
        [this] { return model_.group(); }, [this](BehaviorGroup group) { model_.selectGroup(group); }, this);
    groupRows_ = new ListRows(groupSource_);
    list_->addContent(groupRows_);

    pane_ = new DetailPane;
    pane_->addToolbarItem(new PaneToolbarTitle("Behaviors"));
    pane_->addToolbarStretch();
    reset_ = new StudioButton("Reset to defaults", [this] { model_.askToReset(); });
    pane_->addToolbarItem(reset_);

    crumb_ = new PaneCrumb({BehaviorsScreenModel::crumb()});
    pane_->addContent(crumb_);
    QWidget* stack = verticalStack(14);
    for (const BehaviorGroup group : BehaviorsScreenModel::groups())
        stack->layout()->addWidget(makeSection(group));
    updates_ = new UpdatesPanel(updates);
    stack->layout()->addWidget(updates_);
    closingNote_ = new StudioNote(q(model_.closingNote()));
    stack->layout()->addWidget(closingNote_);
    pane_->addContent(stack);

    auto* columns = new StudioColumns(list_, pane_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(columns);

    connect(&model_, &BehaviorsScreenModel::changed, this, &BehaviorsScreen::render);
    connect(&model_, &BehaviorsScreenModel::groupChanged, this, &BehaviorsScreen::scrollToGroup);
    // Coming back from the system's settings: a permission granted there takes its banner away.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            model_.startPermissionsRead();
    });
    // Renders once so the widgets match the model before the first show.
    render();
}

BehaviorsScreen::~BehaviorsScreen()
{
    // Cuts the model's connections first so no signal it raises while members are torn down
    // reaches render() on a partly destroyed screen.
    disconnect(&model_, nullptr, this, nullptr);
}

QWidget* BehaviorsScreen::makeSection(BehaviorGroup group)
{
    QWidget* section = verticalStack(14);
    section->setObjectName(q(std::string(toRaw(group))));
    // Output gets the accessibility banner and Dictation the microphone banner; render()
    // dereferences both, so groups() must include both groups.
    if (group == BehaviorGroup::output) {
        accessibilityBanner_ = new AccessibilityPermissionBanner;
        section->layout()->addWidget(accessibilityBanner_);
    }
    if (group == BehaviorGroup::dictation) {
        microphoneBanner_ = new MicrophonePermissionBanner([this] { return model_.openMicrophoneSettings(); });
        section->layout()->addWidget(microphoneBanner_);
    }
    auto* box = new StudioGroup(q(std::string(toRaw(group))));
    bool first = true;
    // Iterates the fresh list by reference so each Behavior can be moved into its Row.
    for (Behavior& behavior : behaviors(group)) {
        if (!first)
            box->addContent(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
        first = false;
        auto* toggle = new StudioSwitch;
        toggle->setObjectName(q(behavior.title));
        const auto detail = model_.detail(behavior);
        auto* row = new StudioGroupRow(q(behavior.title), detail ? std::optional<QString>(q(*detail)) : std::nullopt,
                                       toggle);
        connect(toggle, &QAbstractButton::toggled, this,
                [this, title = behavior.title](bool on) { model_.setValue(rows_.at(title).behavior, on); });
        box->addContent(row);
        // Copied before the move below, which leaves behavior.title in an unspecified state.
        const std::string title = behavior.title;
        rows_.emplace(title, Row{std::move(behavior), row, toggle});
    }
    section->layout()->addWidget(box);
    groupBoxes_[group] = box;
    if (const auto note = BehaviorsScreenModel::note(group))
        section->layout()->addWidget(new StudioNote(q(*note)));
    sections_[group] = section;
    return section;
}

void BehaviorsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows raised by the window system skip the reload; only shows the application itself causes
    // load state.
    if (!event->spontaneous())
        model_.loadState();
}

void BehaviorsScreen::render()
{
    // Marks every group row changed so each one re-reads the current group.
    groupSource_->notifyChanged(0, static_cast<int>(BehaviorsScreenModel::groups().size()));
    microphoneBanner_->setVisible(!model_.hasMicrophonePermission());
    accessibilityBanner_->setVisible(!model_.hasAccessibilityPermission());
    for (auto& [title, shown] : rows_) {
        const bool on = model_.value(shown.behavior);
        if (shown.toggle->isChecked() != on) {
            // Blocks the switch's toggled signal so this write does not go back to setValue.
            const QSignalBlocker quiet(shown.toggle);
            shown.toggle->setChecked(on);
        }
        const bool usable = model_.isUsable(shown.behavior);
        shown.row->setEnabled(usable);
        // Unusable rows are disabled and also dimmed to 0.45.
        Dimming::set(shown.row, usable ? 1.0 : 0.45);
        // A tray comes and goes with the desktop's panel: read again at each showing.
        if (const auto detail = model_.detail(shown.behavior); detail && shown.row->detailText())
            shown.row->detailText()->setText(q(*detail));
    }
    closingNote_->setText(q(model_.closingNote()));
    updates_->refresh();
    // Opens the question only while none is up; alert_ is a QPointer, so it reads null again once
    // the box is destroyed.
    if (model_.isConfirmingReset() && !alert_)
        alert_ = openQuestion(this, "Reset behaviors to defaults?",
                              "The ten switches on this screen go back to how they shipped. Nothing else changes "
                              "\u2014 your styles, models, dictionary and recordings are untouched.",
                              "Reset", QMessageBox::AcceptRole, [this](bool reset) {
                                  // Only the Reset answer confirms; any other way of closing
                                  // cancels.
                                  if (reset)
                                      model_.confirmReset();
                                  else
                                      model_.cancelReset();
                              });
}

void BehaviorsScreen::scrollToGroup(BehaviorGroup group)
{
    // sections_.at throws for a group without a section; the constructor builds one for each group
    // in groups().
    pane_->scrollToTop(sections_.at(group), kBehaviorScrollMilliseconds);
}

} // namespace parlane
