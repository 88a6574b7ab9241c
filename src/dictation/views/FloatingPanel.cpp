#include "dictation/views/FloatingPanel.h"

#include "platform/workspace/DesktopPresence.h"

#include <QBitmap>
#include <QImage>
#include <QRegion>

namespace parlane {

FloatingPanel::FloatingPanel(PanelInput input, CompositingProbe compositing)
    : QWidget(nullptr), compositing_(std::move(compositing))
{
    if (!compositing_)
        compositing_ = [] { return platform::compositingManagerRuns(); };
    setUp(*this, input);
    // Replaced at once by the first content.
    resize(88, 36);
}

void FloatingPanel::setUp(QWidget& window, PanelInput input)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
        Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint;
    if (input == PanelInput::clickThrough)
        flags |= Qt::WindowTransparentForInput;
    window.setWindowFlags(flags);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    // The panel is never the active window; its hover help (the Style picker's) shows all the same.
    window.setAttribute(Qt::WA_AlwaysShowToolTips);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_NoSystemBackground);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // A panel left up never keeps the application from quitting when its last real window closes.
    window.setAttribute(Qt::WA_QuitOnClose, false);
    window.setFocusPolicy(Qt::NoFocus);
}

QSize FloatingPanel::replaceContent(QWidget* view)
{
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = view;
    view->setParent(this);
    view->ensurePolished();
    const QSize size = view->sizeHint().expandedTo(QSize(1, 1));
    view->setGeometry(0, 0, size.width(), size.height());
    view->show();
    resize(size);
    fitShape();
    return size;
}

void FloatingPanel::fitShape()
{
    if (!content_ || compositing_()) {
        clearMask();
        return;
    }
    QImage painted(content_->size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    content_->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
    // Half-covered edge pixels stay in: a corner loses no more than its antialiasing.
    QRegion shape(QBitmap::fromImage(painted.createAlphaMask(Qt::ThresholdAlphaDither)));
    setMask(shape.translated(content_->pos()));
}

void FloatingPanel::orderFront()
{
    // Asked again for each mapping: the window manager drops the state of a withdrawn window.
    if (!isVisible())
        platform::showOnEveryDesktop(winId());
    show();
    raise();
}

void FloatingPanel::orderOut()
{
    hide();
}

} // namespace parlane
