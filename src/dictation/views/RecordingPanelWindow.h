#pragma once
// The recording panel on the screen, behind the panel manager: one floating panel made on the first take and kept
// for the life of the process, holding each take's RecordView. It takes clicks but never the focus.

#include "dictation/RecordingPanelHost.h"
#include "dictation/views/FloatingPanel.h"

#include <memory>

namespace parlane {

class RecordView;

class RecordingPanelWindow final : public RecordingPanelHost {
public:
    using CompositingProbe = FloatingPanel::CompositingProbe;

    explicit RecordingPanelWindow(CompositingProbe compositing = {});
    ~RecordingPanelWindow() override;

    void ensurePanel() override;
    void setContent(std::shared_ptr<TakeController> take) override;
    void place() override;
    void orderFront() override;
    void orderOut() override;
    void refit() override;
    std::optional<QRect> frame() const override;

    // The panel; null before the first take.
    FloatingPanel* window() const { return window_.get(); }
    RecordView* view() const;

private:
    void fit(bool onlyOnChange);

    CompositingProbe compositing_;
    std::unique_ptr<FloatingPanel> window_;
};

} // namespace parlane
