/*
 * Builds microphone checks that try to open an input and say why none opens. microphoneStatus runs
 * the chosen check on a worker and turns its answer into a granted or denied status. It logs a
 * cause only when it differs from the last one logged, and it keeps the latest cause of a denial.
 * The two explanatory alerts each go through the installed presenter, posted to the main loop once
 * per object. A lifetime guard keeps results that arrive after destruction from touching any
 * member.
 */
#include "dictation/Permissions.h"

#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/audio/PortAudioInput.h"
#include "platform/log/Logger.h"

namespace parlane {

namespace {

const platform::Logger& permissionsLogger()
{
    static const platform::Logger log("Permissions");
    return log;
}

constexpr const char* kNoInputDevice = "No audio input device is available.";

} // namespace

// A null input from the factory gives kNoInputDevice; an AudioInputError gives its message. Any
// other exception leaves the check.
Permissions::MicrophoneCheck Permissions::opening(platform::AudioInputFactory open)
{
    return [open = std::move(open)]() -> std::optional<std::string> {
        try {
            if (!open())
                return kNoInputDevice;
            return std::nullopt;
        } catch (const platform::AudioInputError& error) {
            return error.what();
        }
    };
}

Permissions::MicrophoneCheck Permissions::defaultInput()
{
    return opening([] { return std::shared_ptr<platform::AudioInput>(platform::PortAudioInput::openDefault()); });
}

Permissions::MicrophoneCheck Permissions::answering(std::function<bool()> probe)
{
    return [probe = std::move(probe)]() -> std::optional<std::string> {
        if (probe())
            return std::nullopt;
        return kNoInputDevice;
    };
}

Permissions::Permissions(MicrophoneCheck check) : check_(std::move(check))
{
}

QCoro::Task<MicrophoneStatus> Permissions::microphoneStatus()
{
    // The guard is taken before the suspension; if the object is gone on resumption, the status is
    // still answered but no member is touched.
    const auto guard = lifetime_.guard();
    const std::optional<std::string> cause = co_await platform::onWorker(check_);
    // Checked at every start and window activation: the log hears of a change only.
    if (guard && cause != loggedCause_) {
        if (cause)
            permissionsLogger().logf(platform::LogLevel::notice, "no microphone could be opened: {}", *cause);
        else
            permissionsLogger().notice("a microphone opens again");
        loggedCause_ = cause;
    }
    // A grant leaves lastCause_ as it was, so it keeps the cause of the latest denial.
    if (!cause)
        co_return MicrophoneStatus{MicrophonePermission::Access::granted, {}};
    if (guard)
        lastCause_ = *cause;
    co_return MicrophoneStatus{MicrophonePermission::Access::denied, *cause};
}

QCoro::Task<MicrophonePermission::Access> Permissions::microphoneAccess()
{
    const MicrophoneStatus status = co_await microphoneStatus();
    co_return status.access;
}

void Permissions::showMicrophoneAlertOnce()
{
    showOnce(microphoneAlertShown_, &PermissionAlertPresenter::presentMicrophoneAlert);
}

void Permissions::showAccessibilityAlertOnce()
{
    showOnce(accessibilityAlertShown_, &PermissionAlertPresenter::presentAccessibilityAlert);
}

void Permissions::showOnce(bool& shown, std::function<void()> PermissionAlertPresenter::*which)
{
    // The flag is set when the call is made, so a later call is skipped even if the alert has not
    // run yet or no presenter was installed when it ran.
    if (std::exchange(shown, true))
        return;
    // The pointer to member picks which of the presenter's two functions to call.
    platform::postToMain([this, guard = lifetime_.guard(), which] {
        if (!guard)
            return;
        // A copy: the alert may install another presenter.
        const std::function<void()> present = presenter_.*which;
        if (present)
            present();
    });
}

} // namespace parlane
