/*
 * Shows the one-time Style hint. show reads the preferences record, makes the panel on first use,
 * places it with origin, sets and saves the seen flag, then starts the dismissal timer, whose
 * callback hides the panel. cancelDismissalAndOrderOut stops that timer and hides the panel at
 * once.
 */
#include "dictation/StyleCoachMarkManager.h"

#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

namespace parlane {

StyleCoachMarkManager::StyleCoachMarkManager(PanelFactory makePanel, platform::Clock& clock, platform::TaskScope* tasks)
    : makePanel_(std::move(makePanel)), dismissal_(clock, dismissalDelay, tasks)
{
}

void StyleCoachMarkManager::show(const QRect& anchor, platform::ModelContainer& container)
{
    auto& context = container.mainContext();
    const auto preferences = fetchPreferences(context);
    if (!preferences || preferences->hasSeenStyleCoachMarkOrDefault())
        return;
    if (!panel_)
        panel_ = makePanel_();
    const QSize size = panel_->setContent();
    panel_->moveTo(origin(size, anchor));
    panel_->orderFront();
    preferences->setHasSeenStyleCoachMark(true);
    try {
        context.save();
    } catch (const platform::StoreError&) {
        // The flag stays pending in the context; the hint is up all the same.
    }
    dismissal_.restart([this] { panel_->orderOut(); });
}

void StyleCoachMarkManager::cancelDismissalAndOrderOut()
{
    dismissal_.cancel();
    if (panel_)
        panel_->orderOut();
}

QPoint StyleCoachMarkManager::origin(QSize size, const QRect& anchor)
{
    // Example: an anchor at x 100 with width 400, y 50 with height 80, and a hint 200 wide give an
    // origin of (300, 136).
    return {anchor.x() + anchor.width() - size.width(), anchor.y() + anchor.height() + gapBelowAnchor};
}

} // namespace parlane
