#pragma once
// The two permissions a take needs: the microphone to record, Accessibility to paste. Linux has no microphone
// permission: the microphone counts as granted when the default input device opens, and when it does not the
// check keeps why (no input device, or PortAudio's reason for not opening it). Each explanatory alert is shown
// at most once per run; the application shell installs the presenter that shows them.

#include "platform/audio/AudioInput.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <string>

namespace parlane {

namespace MicrophonePermission {
enum class Access { undetermined, granted, denied };
} // namespace MicrophonePermission

struct MicrophoneStatus {
    MicrophonePermission::Access access = MicrophonePermission::Access::undetermined;
    std::string cause; // why no input could be opened; "" when granted
};

// Granted or denied, never undetermined, with the cause of a denial. The check runs on a worker and resumes on
// the main thread; a denial is logged with its cause.
QCoro::Task<MicrophoneStatus> microphoneStatus();
QCoro::Task<MicrophonePermission::Access> microphoneAccess();
// The cause of the latest check that found no microphone; "" before any such check.
std::string lastMicrophoneCause();
// Replaces how the microphone is checked (tests): the input the factory makes is opened and let go; its
// AudioInputError says why it could not be. An empty function restores the default input device.
void setMicrophoneInput(platform::AudioInputFactory open);
// The same with a plain answer (tests); a refusal gives the cause of a missing input device.
void setMicrophoneProbe(std::function<bool()> probe);

struct PermissionAlertPresenter {
    std::function<void()> presentMicrophoneAlert;
    std::function<void()> presentAccessibilityAlert;
};
void setPermissionAlertPresenter(PermissionAlertPresenter presenter);

// The first call in a run schedules the alert on the main loop and returns at once; later calls do nothing.
void showMicrophoneAlertOnce();
void showAccessibilityAlertOnce();

// Forgets that the alerts were shown (tests only).
void resetPermissionAlertFlagsForTesting();

} // namespace parlane
