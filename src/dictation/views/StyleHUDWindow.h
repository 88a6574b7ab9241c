#pragma once
// The Style HUD's panel on the screen: a floating panel that clicks pass through, holding a StyleHUDView.

#include "dictation/HintPanel.h"
#include "dictation/views/HintWindow.h"

namespace parlane {

class StyleHUDWindow final : public HintWindow<StyleHUDPanel> {
public:
    StyleHUDWindow();

    // What StyleHUDManager is given to make its panel.
    static std::unique_ptr<StyleHUDPanel> make() { return std::make_unique<StyleHUDWindow>(); }

    QSize setContent(const Style& style) override;
    QSize setNotice(const std::string& text) override;
    // The primary screen's geometry.
    std::optional<ScreenGeometry> mainScreen() const override;
};

} // namespace parlane
