#pragma once
// The two permissions a take needs: the microphone to record, Accessibility to paste. Linux has no microphone
// permission: the microphone counts as granted when the default input device opens, and when it does not the
// check keeps why (no input device, or PortAudio's reason for not opening it). Each explanatory alert is shown
// at most once per run; the application shell installs the presenter that shows them.
//
// One per application: main makes it and passes it to what asks (the take, onboarding, the Behaviors screen, the
// text delivery, the alerts); tests make their own. Main thread.

#include "platform/async/Lifetime.h"
#include "platform/audio/AudioInput.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace parlane {

namespace MicrophonePermission {
enum class Access { undetermined, granted, denied };
} // namespace MicrophonePermission

struct MicrophoneStatus {
    MicrophonePermission::Access access = MicrophonePermission::Access::undetermined;
    std::string cause; // why no input could be opened; "" when granted
};

struct PermissionAlertPresenter {
    std::function<void()> presentMicrophoneAlert;
    std::function<void()> presentAccessibilityAlert;
};

class Permissions {
public:
    // How the microphone is checked, on a worker: none when an input opens, else why none does.
    using MicrophoneCheck = std::function<std::optional<std::string>()>;
    // The input `open` makes is opened and let go; its AudioInputError, or no input at all, says why it could not be.
    static MicrophoneCheck opening(platform::AudioInputFactory open);
    // The default input device (PortAudio's).
    static MicrophoneCheck defaultInput();
    // A plain answer; a refusal gives the cause of a missing input device.
    static MicrophoneCheck answering(std::function<bool()> probe);

    explicit Permissions(MicrophoneCheck check);
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;

    // Granted or denied, never undetermined, with the cause of a denial. The check runs on a worker and resumes on
    // the main thread; a denial is logged with its cause when the cause differs from the last check's.
    QCoro::Task<MicrophoneStatus> microphoneStatus();
    QCoro::Task<MicrophonePermission::Access> microphoneAccess();
    // The cause of the latest check that found no microphone; "" before any such check.
    const std::string& lastMicrophoneCause() const { return lastCause_; }

    // Who shows the alerts; none shows nothing.
    void setPresenter(PermissionAlertPresenter presenter) { presenter_ = std::move(presenter); }
    // The first call schedules the alert on the main loop and returns at once; later calls do nothing.
    void showMicrophoneAlertOnce();
    void showAccessibilityAlertOnce();

private:
    void showOnce(bool& shown, std::function<void()> PermissionAlertPresenter::*which);

    MicrophoneCheck check_;
    std::string lastCause_;
    // The cause last logged; none while a microphone opens (or before any check).
    std::optional<std::string> loggedCause_;
    PermissionAlertPresenter presenter_;
    bool microphoneAlertShown_ = false;
    bool accessibilityAlertShown_ = false;
    // A check or an alert that comes back after the object has gone touches nothing.
    platform::Lifetime lifetime_;
};

} // namespace parlane
