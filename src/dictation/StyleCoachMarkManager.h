#pragma once
// The one-time hint under the recording panel that points at its Style picker. It shows on a take whose
// preferences record has not seen it, marks the record at once, and goes 6 seconds later or with the panel.
// Its panel is made on the first showing and kept. Main thread only.

#include "dictation/HintDismissal.h"
#include "dictation/HintPanel.h"
#include "dictation/StyleCoachMarkHost.h"

#include <functional>
#include <memory>

namespace parlane {

namespace platform {
class ModelContainer;
} // namespace platform

class StyleCoachMarkManager final : public StyleCoachMarkHost {
public:
    using PanelFactory = std::function<std::unique_ptr<StyleCoachMarkPanel>()>;

    static constexpr double dismissalDelay = 6.0;
    // Space between the recording panel's bottom edge and the hint's top edge.
    static constexpr int gapBelowAnchor = 6;

    // `makePanel` makes the panel at the first showing; the clock times the hides and must outlive the manager, and
    // a pending hide is kept by `tasks` too, when given.
    StyleCoachMarkManager(PanelFactory makePanel, platform::Clock& clock, platform::TaskScope* tasks = nullptr);
    StyleCoachMarkManager(const StyleCoachMarkManager&) = delete;
    StyleCoachMarkManager& operator=(const StyleCoachMarkManager&) = delete;

    // Shows the hint under the recording panel whose frame is `anchor`, unless the first preferences record of
    // `container` has seen it (an unset flag has not) or there is none or it cannot be read. Marks the record
    // and saves (a failed save is ignored: the hint shows all the same) and hides it 6 seconds later.
    void show(const QRect& anchor, platform::ModelContainer& container) override;
    // The recording panel is going: the pending hide is cancelled and the hint taken off the screen at once.
    void cancelDismissalAndOrderOut() override;

    // Where a hint of `size` goes: its right edge on the anchor's right edge, its top `gapBelowAnchor` below the
    // anchor's bottom edge; not clamped to any screen.
    static QPoint origin(QSize size, const QRect& anchor);

    // The panel, once made.
    StyleCoachMarkPanel* panel() const { return panel_.get(); }

private:
    PanelFactory makePanel_;
    std::unique_ptr<StyleCoachMarkPanel> panel_;
    HintDismissal dismissal_; // after the panel: ends first, so no hide outlives it
};

} // namespace parlane
