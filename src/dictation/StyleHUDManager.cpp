/*
 * Shows the Style card and short notices through one path. show and showNotice each give present a
 * lambda that fills the panel. present makes the panel on first use, places it on the main screen,
 * brings it to the front and restarts the hide with that call's delay. notice_ records the notice
 * on the card, so withdrawNotice can tell it apart from a later showing.
 */
#include "dictation/StyleHUDManager.h"

#include "model/Style.h"

#include <cmath>

namespace parlane {

StyleHUDManager::StyleHUDManager(PanelFactory makePanel, platform::Clock& clock, platform::TaskScope* tasks)
    : makePanel_(std::move(makePanel)), dismissal_(clock, dismissalDelay, tasks)
{
}

void StyleHUDManager::show(const Style& style)
{
    present([&style](StyleHUDPanel& panel) { return panel.setContent(style); }, dismissalDelay);
    notice_.reset();
}

void StyleHUDManager::showNotice(const std::string& text)
{
    present([&text](StyleHUDPanel& panel) { return panel.setNotice(text); }, noticeDismissalDelay);
    notice_ = text;
}

void StyleHUDManager::withdrawNotice(const std::string& text)
{
    // With no hide pending the card has already gone, so there is nothing to withdraw.
    if (!panel_ || notice_ != text || !dismissal_.pending())
        return;
    dismissal_.cancel();
    notice_.reset();
    panel_->orderOut();
}

void StyleHUDManager::present(const std::function<QSize(StyleHUDPanel&)>& setContent, double delay)
{
    if (!panel_)
        panel_ = makePanel_();
    const QSize size = setContent(*panel_);
    // Without a main screen the panel keeps its earlier position.
    if (const auto screen = panel_->mainScreen())
        panel_->moveTo(origin(size, *screen));
    panel_->orderFront();
    dismissal_.restart([this] { panel_->orderOut(); }, delay);
}

std::function<void(const Style&)> StyleHUDManager::showCallable()
{
    return [this](const Style& style) { show(style); };
}

QPoint StyleHUDManager::origin(QSize size, const ScreenGeometry& screen)
{
    const double centre = screen.frame.x() + screen.frame.width() * 0.5;
    // Example: a frame at x 0, 1440 wide, and a card 300 wide give x = lround(720 - 150) = 570.
    const int x = int(std::lround(centre - size.width() * 0.5));
    const int availableBottom = screen.available.y() + screen.available.height();
    return {x, availableBottom - bottomMargin - size.height()};
}

} // namespace parlane
