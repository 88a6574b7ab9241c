#pragma once
// The two alerts that explain a missing permission, installed as the presenter the take road calls (each alert
// at most once per run). They open without blocking. The microphone alert says why no input could be opened
// and offers the desktop's sound settings; X11 has no setting for pasting, so that alert only explains.

class QWidget;

namespace parlane {

// `parent` (may be null) is the window the alerts belong to; it must outlive them.
void installPermissionAlerts(QWidget* parent = nullptr);

void presentMicrophoneAlert(QWidget* parent = nullptr);
void presentAccessibilityAlert(QWidget* parent = nullptr);

// Starts the desktop's sound settings, or says over `parent` that the desktop has none.
void openSoundSettingsFrom(QWidget* parent);

} // namespace parlane
