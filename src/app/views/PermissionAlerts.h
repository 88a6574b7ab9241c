#pragma once
// The two alerts that explain a missing permission, installed as the presenter the take road calls (each alert
// at most once per run). They open without blocking; "Open System Settings" leads to the matching pane.

class QWidget;

namespace parlane {

// `parent` (may be null) is the window the alerts belong to; it must outlive them.
void installPermissionAlerts(QWidget* parent = nullptr);

void presentMicrophoneAlert(QWidget* parent = nullptr);
void presentAccessibilityAlert(QWidget* parent = nullptr);

} // namespace parlane
