#include "dictation/views/PanelRefit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace parlane {

void PanelRefit::relayout(QWidget& content)
{
    // A changed size hint deep inside reaches the top only over several turns of the loop; ask every layout now.
    for (QWidget* child : content.findChildren<QWidget*>())
        if (QLayout* layout = child->layout())
            layout->invalidate();
    if (QLayout* layout = content.layout()) {
        layout->invalidate();
        layout->activate();
    }
}

QPoint PanelRefit::origin(QSize size, const QScreen& screen)
{
    const QRect full = screen.geometry();
    const QRect available = screen.availableGeometry();
    // Right edges as x + width: QRect::right() is one short.
    const double centre = full.x() + full.width() / 2.0;
    return {static_cast<int>(std::lround(centre - size.width() / 2.0)), available.y() + kTopInset};
}

bool PanelRefit::fit(QWidget& panel, QWidget& content, bool onlyOnChange)
{
    relayout(content);
    const QSize size = content.sizeHint();
    if (onlyOnChange && (size.width() <= 0 || size.height() <= 0 || size == panel.size()))
        return false;
    const QSize fitted = size.expandedTo(QSize(1, 1));
    content.setGeometry(0, 0, fitted.width(), fitted.height());
    panel.resize(fitted);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        panel.move(origin(fitted, *screen));
    return true;
}

} // namespace parlane
