#pragma once
// The model's UTF-8 text on its way into widgets.

#include <QString>
#include <QWidget>

#include <string>

namespace parlane {

inline QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Sets the tooltip only when it changes: setting it again would move a tip that is showing.
inline void setToolTipText(QWidget* widget, const QString& text)
{
    if (widget->toolTip() != text)
        widget->setToolTip(text);
}

} // namespace parlane
