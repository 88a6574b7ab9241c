#pragma once
// The short-lived card near the bottom centre of the main screen that names the Style the "Cycle style" chord
// just chose. Its panel is made on the first showing and kept; each showing puts a new view into it and hides
// it 1.1 seconds later, a newer showing replacing the pending hide. Main thread only.

#include "dictation/HintDismissal.h"
#include "dictation/HintPanel.h"
#include "platform/base/SharedInstance.h"

#include <functional>
#include <memory>

namespace parlane {

class StyleHUDManager {
public:
    using PanelFactory = std::function<std::unique_ptr<StyleHUDPanel>()>;

    static constexpr double dismissalDelay = 1.1;
    // Space between the card's bottom edge and the bottom of the screen's available area.
    static constexpr int bottomMargin = 120;

    // `makePanel` makes the panel at the first showing; the clock times the hides and must outlive the manager.
    StyleHUDManager(PanelFactory makePanel, platform::Clock& clock);
    StyleHUDManager(const StyleHUDManager&) = delete;
    StyleHUDManager& operator=(const StyleHUDManager&) = delete;

    // The application's instance while it sets one (it owns the manager and clears it before the manager ends);
    // throws std::logic_error when none is set.
    static StyleHUDManager& shared() { return sharedInstance.get(); }
    static inline platform::SharedInstance<StyleHUDManager> sharedInstance{"StyleHUDManager"};

    void show(const Style& style);
    // The callable the "Cycle style" key bind is given.
    std::function<void(const Style&)> showCallable();

    // Where a card of `size` goes on `screen`: centred on the whole screen's width, its bottom edge
    // `bottomMargin` above the bottom of the available area.
    static QPoint origin(QSize size, const ScreenGeometry& screen);

    // The panel, once made.
    StyleHUDPanel* panel() const { return panel_.get(); }

private:
    PanelFactory makePanel_;
    std::unique_ptr<StyleHUDPanel> panel_;
    HintDismissal dismissal_; // after the panel: ends first, so no hide outlives it
};

} // namespace parlane
