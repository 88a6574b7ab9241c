#pragma once
// The two permissions a take needs: the microphone to record, Accessibility to paste. On Linux the microphone
// counts as granted when the default input device opens. Each explanatory alert is shown at most once per run;
// the application shell installs the presenter that shows them.

#include <QCoro/QCoroTask>

#include <functional>

namespace parlane {

namespace MicrophonePermission {
enum class Access { undetermined, granted, denied };
} // namespace MicrophonePermission

// Granted or denied, never undetermined. The check runs on a worker and resumes on the main thread.
QCoro::Task<MicrophonePermission::Access> microphoneAccess();
// Replaces how the microphone is checked (tests); an empty function restores the default input probe.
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
