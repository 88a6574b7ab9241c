#pragma once
// Keeps the recording panel the size of its content: the panel takes its content's natural size and sits centred
// on the primary screen's full width, its top 40 below the top of that screen's available area.

#include <QPoint>
#include <QSize>

class QScreen;
class QWidget;

namespace parlane {

struct PanelRefit {
    static constexpr int kTopInset = 40;

    // Lays `content` out again at once, its nested layouts included, so its size hint is current.
    static void relayout(QWidget& content);
    // The panel's top-left for a panel of `size` on `screen` (Qt's y-down coordinates).
    static QPoint origin(QSize size, const QScreen& screen);
    // Sizes `panel` and its `content` to the content's natural size and places it on the primary screen (without
    // one, only sizes it). When `onlyOnChange`, a zero size or the panel's own size leaves everything as it is.
    // Whether it changed the panel.
    static bool fit(QWidget& panel, QWidget& content, bool onlyOnChange);
};

} // namespace parlane
