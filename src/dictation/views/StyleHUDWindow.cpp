#include "dictation/views/StyleHUDWindow.h"

#include "dictation/views/StyleHUDView.h"
#include "kit/Announcer.h"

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
    const QString said = QString::fromStdString(text);
    QWidget* notice = StyleHUDView::notice(said);
    const QSize size = window_->replaceContent(notice);
    // The panel never takes the focus, so a screen reader would never come to it: the notice is said.
    Announcer::say(notice, said);
    return size;
}

std::optional<ScreenGeometry> StyleHUDWindow::mainScreen() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return ScreenGeometry{screen->geometry(), screen->availableGeometry()};
}

} // namespace parlane
