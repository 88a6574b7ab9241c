#pragma once
// The two alerts that explain a missing permission, installed as the presenter of the application's permissions
// (each alert at most once per run). They open without blocking. The microphone alert says why no input could be opened
// and offers the desktop's sound settings; X11 has no setting for pasting, so that alert only explains.

#include <functional>
#include <string>

class QWidget;

namespace parlane {

namespace platform {
class SystemSettings;
}

class Permissions;

// `parent` (may be null) is the window the alerts belong to; `permissions` and `settings` must outlive the alerts.
void installPermissionAlerts(Permissions& permissions, platform::SystemSettings& settings, QWidget* parent = nullptr);

// `cause` is why no input could be opened ("" when unknown).
void presentMicrophoneAlert(const std::string& cause, platform::SystemSettings& settings, QWidget* parent = nullptr);
void presentAccessibilityAlert(QWidget* parent = nullptr);

// Runs `open` (which starts the desktop's sound settings), or says over `parent` that the desktop has none.
void openSoundSettingsFrom(QWidget* parent, const std::function<bool()>& open);

} // namespace parlane
