/*
 * Names the hint panel "styleCoachMark" and fills it with a new StyleCoachMarkView, returning the
 * size replaceContent reports.
 */
#include "dictation/views/StyleCoachMarkWindow.h"

#include "dictation/views/StyleCoachMarkView.h"

namespace parlane {

StyleCoachMarkWindow::StyleCoachMarkWindow() : HintWindow(QStringLiteral("styleCoachMark"))
{
}

QSize StyleCoachMarkWindow::setContent()
{
    return window_->replaceContent(new StyleCoachMarkView);
}

} // namespace parlane
