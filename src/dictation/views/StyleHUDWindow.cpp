#include "dictation/views/StyleHUDWindow.h"

#include "dictation/views/StyleHUDView.h"

#include <QGuiApplication>
#include <QScreen>

namespace parlane {

StyleHUDWindow::StyleHUDWindow() : HintWindow(QStringLiteral("styleHUD"))
{
}

QSize StyleHUDWindow::setContent(const Style& style)
{
    return window_->replaceContent(new StyleHUDView(style));
}

QSize StyleHUDWindow::setNotice(const std::string& text)
{
    return window_->replaceContent(StyleHUDView::notice(QString::fromStdString(text)));
}

std::optional<ScreenGeometry> StyleHUDWindow::mainScreen() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return ScreenGeometry{screen->geometry(), screen->availableGeometry()};
}

} // namespace parlane
