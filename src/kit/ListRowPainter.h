#pragma once
// How a list row looks, drawn without a widget of its own: the list of many rows paints its visible rows
// with it, and the single-row widget paints itself with it, so both look the same.
//
// Padding 14 / 10; the title (semibold and ink1 when selected, else medium and ink2) with its badges 6 apart;
// 4 below it the meta line (dot 5 × 5 and 7 of space when shown); the selected or hovered fill; a hairline
// at the bottom.

#include "kit/Appearance.h"
#include "kit/ListRowData.h"

#include <QRect>

class QPainter;

namespace parlane {

struct ListRowPainter {
    static int height(const ListRowData& row, int width);
    static void paint(QPainter& painter, const QRect& rect, const ListRowData& row, bool hovering,
                      Appearance appearance);
    // Where the meta text starts, relative to the row.
    static double metaX(const ListRowData& row);
    // Which parts of the row a width of `width` shortens with an ellipsis.
    struct Shortened {
        bool title = false;
        bool meta = false;
    };
    static Shortened shortened(const ListRowData& row, int width);
};

} // namespace parlane
