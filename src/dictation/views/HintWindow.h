#pragma once
// The part every hint panel on the screen shares: a click-through floating panel that it moves, fronts and
// takes away.

#include "dictation/views/FloatingPanel.h"

#include <memory>

namespace parlane {

template <class Panel>
class HintWindow : public Panel {
public:
    explicit HintWindow(const QString& name) : window_(std::make_unique<FloatingPanel>(PanelInput::clickThrough))
    {
        window_->setObjectName(name);
    }

    void moveTo(QPoint topLeft) override { window_->move(topLeft); }
    void orderFront() override { window_->orderFront(); }
    void orderOut() override { window_->orderOut(); }

    FloatingPanel& window() const { return *window_; }

protected:
    std::unique_ptr<FloatingPanel> window_;
};

} // namespace parlane
