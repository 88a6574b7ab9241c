#include "app/StudioWindow.h"

#include "platform/async/NotificationCenter.h"

#include <QCoreApplication>
#include <QTimer>

namespace parlane {

namespace {

struct Slots {
    std::optional<StudioScreen> pendingScreen;
    std::function<void()> opener;
    StudioWindowHost* host = nullptr;
};

Slots& openerSlots()
{
    static Slots value;
    return value;
}

} // namespace

std::optional<StudioScreen> StudioWindow::pendingScreen()
{
    return openerSlots().pendingScreen;
}

void StudioWindow::setPendingScreen(std::optional<StudioScreen> screen)
{
    openerSlots().pendingScreen = screen;
}

std::optional<StudioScreen> StudioWindow::takePendingScreen()
{
    return std::exchange(openerSlots().pendingScreen, {});
}

void StudioWindow::setOpener(std::function<void()> opener)
{
    // Released after the slot holds the new one, in case the old one owns something the new one reaches.
    auto previous = std::exchange(openerSlots().opener, std::move(opener));
}

bool StudioWindow::hasOpener()
{
    return static_cast<bool>(openerSlots().opener);
}

void StudioWindow::setHost(StudioWindowHost* host)
{
    openerSlots().host = host;
}

StudioWindowHost* StudioWindow::host()
{
    return openerSlots().host;
}

bool StudioWindow::find()
{
    return openerSlots().host != nullptr && openerSlots().host->find();
}

void StudioWindow::open(StudioScreen screen)
{
    openerSlots().pendingScreen = find() ? std::nullopt : std::optional(screen);
    bringForward();
    QTimer::singleShot(0, QCoreApplication::instance(), [screen] { post(screen); });
}

void StudioWindow::bringForward()
{
    if (auto* windows = openerSlots().host)
        windows->activateApplication();
    if (find()) {
        openerSlots().host->bringToFront();
    } else if (openerSlots().opener) {
        // A copy: the opener may set a new opener while it runs (the new root view does).
        auto opener = openerSlots().opener;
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
