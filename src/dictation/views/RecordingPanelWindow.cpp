/*
 * Owns the recording panel and its content. ensurePanel makes the floating panel once, at the
 * origin and 88 × 36; later calls reuse it. setContent swaps in a fresh RecordView for each take.
 * Sizing goes through PanelRefit::fit, and the panel's shape is fitted again only when that call
 * returns true. The other calls do nothing, or return empty, while no panel exists.
 */
#include "dictation/views/RecordingPanelWindow.h"

#include "dictation/views/PanelRefit.h"
#include "dictation/views/RecordView.h"
#include <QPointer>
#include <QTimer>

namespace parlane {

RecordingPanelWindow::RecordingPanelWindow(CompositingProbe compositing) : compositing_(std::move(compositing))
{
}

RecordingPanelWindow::~RecordingPanelWindow() = default;

void RecordingPanelWindow::ensurePanel()
{
    if (window_)
        return;
    window_ = std::make_unique<FloatingPanel>(PanelInput::takesClicks, compositing_);
    window_->setObjectName(QStringLiteral("recordingPanel"));
    window_->move(0, 0);
    window_->resize(88, 36);
}

RecordView* RecordingPanelWindow::view() const
{
    // qobject_cast gives null if the content is not a RecordView.
    return window_ ? qobject_cast<RecordView*>(window_->content()) : nullptr;
}

void RecordingPanelWindow::setContent(std::shared_ptr<TakeController> take)
{
    ensurePanel();
    window_->replaceContent(new RecordView(std::move(take)));
}

void RecordingPanelWindow::place()
{
    fit(false);
}

void RecordingPanelWindow::refit()
{
    if (!window_)
        return;
    // After the content has laid itself out anew on this turn.
    QTimer::singleShot(0, window_.get(), [this] { fit(true); });
}

// place passes false. refit passes true from a zero-delay timer whose context is the panel, so Qt
// drops the call if the panel is destroyed first.
void RecordingPanelWindow::fit(bool onlyOnChange)
{
    QWidget* content = window_ ? window_->content() : nullptr;
    if (content && PanelRefit::fit(*window_, *content, onlyOnChange))
        window_->fitShape();
}

void RecordingPanelWindow::orderFront()
{
    if (window_)
        window_->orderFront();
}

void RecordingPanelWindow::orderOut()
{
    if (window_)
        window_->orderOut();
}

std::optional<QRect> RecordingPanelWindow::frame() const
{
    if (!window_)
        return std::nullopt;
    return window_->geometry();
}

} // namespace parlane
