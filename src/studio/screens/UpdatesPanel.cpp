/*
 * Builds the Behaviors screen's updates group: a switch bound to the updater's automatic-check
 * setting and a "Check now" button. Both are kept in step with the updater, the switch by reading
 * its value back after each toggle and the button by following its can-check signal.
 */
#include "studio/screens/UpdatesPanel.h"

#include "app/SoftwareUpdates.h"
#include "kit/Dimming.h"
#include "kit/Hairline.h"
#include "kit/StudioButton.h"
#include "kit/StudioGroup.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioPalette.h"
#include "kit/StudioSwitch.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

namespace parlane {

UpdatesPanel::UpdatesPanel(SoftwareUpdates& updates, QWidget* parent)
    : QWidget(parent), updates_(updates), automatic_(new StudioSwitch),
      check_(new StudioButton("Check now", [this] { updates_.checkForUpdates(); }))
{
    automatic_->setObjectName("Check automatically");
    auto* group = new StudioGroup("Updates");
    automaticRow_ = new StudioGroupRow(
        "Check automatically", QString("Look for a new version in the background and offer it when there is one"),
        automatic_);
    checkRow_ = new StudioGroupRow(QString::fromUtf8("Check for updates…"),
                                   QString::fromUtf8("Ask now. Updates are signed; Parlane refuses one that isn’t."),
                                   check_);
    group->addContent(automaticRow_);
    group->addContent(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
    group->addContent(checkRow_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The updater keeps the value (nothing without one); the switch shows what it holds afterwards.
    connect(automatic_, &QAbstractButton::toggled, this, [this](bool on) {
        // The value is written first and then read back, so without a controller the switch snaps
        // back to off.
        updates_.setAutomaticallyChecksForUpdates(on);
        refresh();
    });
    connect(&updates_, &SoftwareUpdates::canCheckForUpdatesChanged, this, &UpdatesPanel::followCanCheck);
    refresh();
    followCanCheck();
}

void UpdatesPanel::refresh()
{
    const bool on = updates_.controller() && updates_.automaticallyChecksForUpdates();
    if (automatic_->isChecked() != on) {
        // Blocking signals keeps this programmatic change from running the toggled handler and
        // writing the value back to the updater.
        const QSignalBlocker quiet(automatic_);
        automatic_->setChecked(on);
    }
}

void UpdatesPanel::followCanCheck()
{
    const bool usable = updates_.controller() && updates_.canCheckForUpdates();
    // The button is disabled and dimmed to 0.45 when there is no controller or the updater says it
    // cannot check.
    check_->setDisabledState(!usable);
    Dimming::set(check_, usable ? 1.0 : 0.45);
}

} // namespace parlane
