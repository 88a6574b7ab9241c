#include "dictation/Permissions.h"

#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/audio/PortAudioInput.h"

#include <atomic>
#include <mutex>

namespace parlane {

namespace {

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<bool()>& probeSlot()
{
    static std::function<bool()> probe;
    return probe;
}

PermissionAlertPresenter& presenterSlot()
{
    static PermissionAlertPresenter presenter;
    return presenter;
}

std::atomic<bool> microphoneAlertShown{false};
std::atomic<bool> accessibilityAlertShown{false};

void showOnce(std::atomic<bool>& flag, std::function<void()> PermissionAlertPresenter::*which)
{
    if (flag.exchange(true))
        return;
    platform::postToMain([which] {
        std::function<void()> present;
        {
            std::lock_guard lock(stateMutex());
            present = presenterSlot().*which;
        }
        if (present)
            present();
    });
}

} // namespace

QCoro::Task<MicrophonePermission::Access> microphoneAccess()
{
    std::function<bool()> probe;
    {
        std::lock_guard lock(stateMutex());
        probe = probeSlot();
    }
    if (!probe)
        probe = [] { return platform::canOpenDefaultInput(); };
    const bool opens = co_await platform::onWorker(probe);
    co_return opens ? MicrophonePermission::Access::granted : MicrophonePermission::Access::denied;
}

void setMicrophoneProbe(std::function<bool()> probe)
{
    std::lock_guard lock(stateMutex());
    probeSlot() = std::move(probe);
}

void setPermissionAlertPresenter(PermissionAlertPresenter presenter)
{
    std::lock_guard lock(stateMutex());
    presenterSlot() = std::move(presenter);
}

void showMicrophoneAlertOnce()
{
    showOnce(microphoneAlertShown, &PermissionAlertPresenter::presentMicrophoneAlert);
}

void showAccessibilityAlertOnce()
{
    showOnce(accessibilityAlertShown, &PermissionAlertPresenter::presentAccessibilityAlert);
}

void resetPermissionAlertFlagsForTesting()
{
    microphoneAlertShown = false;
    accessibilityAlertShown = false;
}

} // namespace parlane
