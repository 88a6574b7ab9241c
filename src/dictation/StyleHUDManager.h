#pragma once
// The short-lived card near the bottom centre of the main screen that names the Style the "Cycle style" chord
// just chose, or says a short notice once the take's panel has gone (a text left on the clipboard). Its panel is
// made on the first showing and kept; each showing puts a new view into it and hides it 1.1 seconds later (a
// notice, a sentence to read, after 4 seconds), a newer showing replacing the pending hide. Main thread only.

#include "dictation/HintDismissal.h"
#include "dictation/HintPanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlane {

class StyleHUDManager {
public:
    using PanelFactory = std::function<std::unique_ptr<StyleHUDPanel>()>;

    static constexpr double dismissalDelay = 1.1;
    static constexpr double noticeDismissalDelay = 4.0;
    // Space between the card's bottom edge and the bottom of the screen's available area.
    static constexpr int bottomMargin = 120;

    // `makePanel` makes the panel at the first showing; the clock times the hides and must outlive the manager, and
    // a pending hide is kept by `tasks` too, when given.
    StyleHUDManager(PanelFactory makePanel, platform::Clock& clock, platform::TaskScope* tasks = nullptr);
    StyleHUDManager(const StyleHUDManager&) = delete;
    StyleHUDManager& operator=(const StyleHUDManager&) = delete;

    void show(const Style& style);
    void showNotice(const std::string& text);
    // Hides the card at once where it still shows the notice `text` (what it said no longer holds); anything else
    // shown since stays.
    void withdrawNotice(const std::string& text);
    // The callable the "Cycle style" key bind is given.
    std::function<void(const Style&)> showCallable();

    // Where a card of `size` goes on `screen`: centred on the whole screen's width, its bottom edge
    // `bottomMargin` above the bottom of the available area.
    static QPoint origin(QSize size, const ScreenGeometry& screen);

    // The panel, once made.
    StyleHUDPanel* panel() const { return panel_.get(); }

private:
    void present(const std::function<QSize(StyleHUDPanel&)>& setContent, double delay);

    PanelFactory makePanel_;
    std::unique_ptr<StyleHUDPanel> panel_;
    std::optional<std::string> notice_; // the notice on the card while it shows one
    HintDismissal dismissal_; // after the panel: ends first, so no hide outlives it
};

} // namespace parlane
