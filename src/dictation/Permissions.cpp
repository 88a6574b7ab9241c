#include "dictation/Permissions.h"

#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/audio/PortAudioInput.h"
#include "platform/log/Logger.h"

#include <atomic>
#include <mutex>

namespace parlane {

namespace {

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

const platform::Logger& permissionsLogger()
{
    static const platform::Logger log("Permissions");
    return log;
}

constexpr const char* kNoInputDevice = "No audio input device is available.";

// None when an input opens, else why none does.
using MicrophoneCheck = std::function<std::optional<std::string>()>;

MicrophoneCheck& checkSlot()
{
    static MicrophoneCheck check;
    return check;
}

std::string& lastCauseSlot()
{
    static std::string cause;
    return cause;
}

std::optional<std::string> tryToOpen(const platform::AudioInputFactory& open)
{
    try {
        if (!open())
            return kNoInputDevice;
        return std::nullopt;
    } catch (const platform::AudioInputError& error) {
        return error.what();
    }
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

QCoro::Task<MicrophoneStatus> microphoneStatus()
{
    MicrophoneCheck check;
    {
        std::lock_guard lock(stateMutex());
        check = checkSlot();
    }
    if (!check)
        check = [] {
            return tryToOpen(
                [] { return std::shared_ptr<platform::AudioInput>(platform::PortAudioInput::openDefault()); });
        };
    const std::optional<std::string> cause = co_await platform::onWorker(check);
    if (!cause)
        co_return MicrophoneStatus{MicrophonePermission::Access::granted, {}};
    permissionsLogger().logf(platform::LogLevel::notice, "no microphone could be opened: {}", *cause);
    {
        std::lock_guard lock(stateMutex());
        lastCauseSlot() = *cause;
    }
    co_return MicrophoneStatus{MicrophonePermission::Access::denied, *cause};
}

QCoro::Task<MicrophonePermission::Access> microphoneAccess()
{
    const MicrophoneStatus status = co_await microphoneStatus();
    co_return status.access;
}

std::string lastMicrophoneCause()
{
    std::lock_guard lock(stateMutex());
    return lastCauseSlot();
}

void setMicrophoneInput(platform::AudioInputFactory open)
{
    MicrophoneCheck check;
    if (open)
        check = [open = std::move(open)] { return tryToOpen(open); };
    std::lock_guard lock(stateMutex());
    checkSlot() = std::move(check);
}

void setMicrophoneProbe(std::function<bool()> probe)
{
    MicrophoneCheck check;
    if (probe)
        check = [probe = std::move(probe)]() -> std::optional<std::string> {
            if (probe())
                return std::nullopt;
            return kNoInputDevice;
        };
    std::lock_guard lock(stateMutex());
    checkSlot() = std::move(check);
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
