#include "dictation/views/FloatingPanel.h"

#include "platform/workspace/DesktopPresence.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QRegion>

namespace parlane {

// The mask's own edge pixels, painted over the content. A mask only keeps or drops pixels, and a kept edge pixel
// that the content covered only in part shows dark on an uncomposed screen: in the edge colour the cut reads as
// the content's outline.
class PanelRim final : public QWidget {
public:
    explicit PanelRim(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

    void set(QWidget* content, QRegion rim, QColor color)
    {
        rim_ = std::move(rim);
        color_ = color;
        color_.setAlpha(255);
        setGeometry(content->geometry());
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (rim_.isEmpty() || color_.alpha() == 0)
            return;
        QPainter painter(this);
        for (const QRect& run : rim_)
            painter.fillRect(run, color_);
    }

private:
    QRegion rim_;
    QColor color_;
};

namespace {

// The pixels of `mask` (1 = kept) next to a dropped pixel (sides or corners) or the image's border.
QRegion rimOf(const QImage& mask)
{
    const int w = mask.width();
    const int h = mask.height();
    auto kept = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && mask.pixelIndex(x, y) == 1; };
    QRegion rim;
    for (int y = 0; y < h; ++y) {
        int start = -1;
        for (int x = 0; x <= w; ++x) {
            bool edge = x < w && kept(x, y) && !(kept(x - 1, y) && kept(x + 1, y) && kept(x, y - 1) && kept(x, y + 1));
            // A diagonal step leaves a half-covered pixel whose sides are all kept.
            edge = edge || (x < w && kept(x, y) &&
                            !(kept(x - 1, y - 1) && kept(x + 1, y - 1) && kept(x - 1, y + 1) && kept(x + 1, y + 1)));
            if (edge && start < 0)
                start = x;
            if (!edge && start >= 0) {
                rim += QRect(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    return rim;
}

// The outline's colour where its top run crosses the middle: the first pixel down that the content mostly covers
// (a hint's arrow above the outline stands off the middle).
QColor edgeColour(const QImage& painted)
{
    const int x = painted.width() / 2;
    for (int y = 0; y < painted.height(); ++y) {
        const QColor pixel = painted.pixelColor(x, y);
        if (pixel.alpha() >= 128)
            return pixel;
    }
    return painted.pixelColor(x, 0);
}

} // namespace

FloatingPanel::FloatingPanel(PanelInput input, CompositingProbe compositing)
    : QWidget(nullptr), compositing_(std::move(compositing))
{
    if (!compositing_)
        compositing_ = [] { return platform::compositingManagerRuns(); };
    setUp(*this, input);
    rim_ = new PanelRim(this);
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
        rim_->hide();
        return;
    }
    QImage painted(content_->size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    content_->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
    // Half-covered edge pixels stay in: a corner loses no more than its antialiasing.
    const QImage mask = painted.createAlphaMask(Qt::ThresholdAlphaDither);
    QRegion shape(QBitmap::fromImage(mask));
    setMask(shape.translated(content_->pos()));
    rim_->set(content_, rimOf(mask), edgeColour(painted));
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
