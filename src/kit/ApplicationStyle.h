#pragma once
// One proxy style of a kind for the whole application: made on first use and owned by the application, so that it
// outlives every widget set to it.

#include <QApplication>
#include <QPointer>
#include <QStyle>

namespace parlane {

template <class Style>
QStyle* applicationStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new Style;
        style->setParent(qApp);
    }
    return style;
}

} // namespace parlane
