#include "dictation/views/FloatingPanel.h"

#include "platform/workspace/DesktopPresence.h"

namespace parlane {

FloatingPanel::FloatingPanel(PanelInput input) : QWidget(nullptr)
{
    setUp(*this, input);
    // Replaced at once by the first content.
    resize(88, 36);
}

void FloatingPanel::setUp(QWidget& window, PanelInput input)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
        Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    if (input == PanelInput::clickThrough)
        flags |= Qt::WindowTransparentForInput;
    window.setWindowFlags(flags);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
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
    return size;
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
