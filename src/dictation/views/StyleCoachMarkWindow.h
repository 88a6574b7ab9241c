#pragma once
// The coach mark's panel on the screen: a floating panel that clicks pass through, holding a StyleCoachMarkView.

#include "dictation/HintPanel.h"
#include "dictation/views/HintWindow.h"

namespace parlane {

class StyleCoachMarkWindow final : public HintWindow<StyleCoachMarkPanel> {
public:
    StyleCoachMarkWindow();

    // What StyleCoachMarkManager is given to make its panel.
    static std::unique_ptr<StyleCoachMarkPanel> make() { return std::make_unique<StyleCoachMarkWindow>(); }

    QSize setContent() override;
};

} // namespace parlane
