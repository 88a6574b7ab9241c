#include "app/StudioWindow.h"

#include "platform/async/NotificationCenter.h"

#include <QCoreApplication>
#include <QTimer>

namespace parlane {

std::optional<StudioScreen> StudioWindow::takePendingScreen()
{
    return std::exchange(pendingScreen_, {});
}

void StudioWindow::setOpener(std::function<void()> opener)
{
    // Released after the slot holds the new one, in case the old one owns something the new one reaches.
    auto previous = std::exchange(opener_, std::move(opener));
}

bool StudioWindow::find() const
{
    return host_ != nullptr && host_->find();
}

void StudioWindow::open(StudioScreen screen)
{
    pendingScreen_ = find() ? std::nullopt : std::optional(screen);
    bringForward();
    QTimer::singleShot(0, QCoreApplication::instance(), [screen] { post(screen); });
}

void StudioWindow::bringForward()
{
    if (host_)
        host_->activateApplication();
    if (find()) {
        host_->bringToFront();
    } else if (opener_) {
        // A copy: the opener may set a new opener while it runs (the new root view does).
        auto opener = opener_;
        opener();
    }
}

void StudioWindow::post(StudioScreen screen)
{
    platform::NotificationCenter::defaultCenter().post(
        kShowStudioScreen,
        QVariantMap{{QString::fromLatin1(kShowStudioScreenKey),
                     QString::fromUtf8(title(screen).data(), static_cast<qsizetype>(title(screen).size()))}});
}

} // namespace parlane
