#pragma once
// A missing permission, said at the place it matters: a warning symbol, a title and a wrapping message, and
// "Open System Settings" leading to the pane that grants it. At most 680 wide, on a rounded surface with a
// warning outline. The microphone banner only opens the settings; the Accessibility one asks the system
// first. They hold no state: the Behaviors screen adds and removes them.

#include <QWidget>

#include <functional>

namespace parlane {

class KitText;
class StudioButton;

class PermissionBanner : public QWidget {
    Q_OBJECT
public:
    PermissionBanner(const QString& title, const QString& message, std::function<void()> action,
                     QWidget* parent = nullptr);

    KitText* titleText() const { return title_; }
    KitText* messageText() const { return message_; }
    StudioButton* button() const { return button_; }
    // The painted frame (the banner itself is as wide as its place; the frame is capped).
    QWidget* frame() const { return frame_; }

private:
    QWidget* frame_;
    KitText* title_;
    KitText* message_;
    StudioButton* button_;
};

class MicrophonePermissionBanner : public PermissionBanner {
    Q_OBJECT
public:
    explicit MicrophonePermissionBanner(QWidget* parent = nullptr);
};

class AccessibilityPermissionBanner : public PermissionBanner {
    Q_OBJECT
public:
    explicit AccessibilityPermissionBanner(QWidget* parent = nullptr);
};

} // namespace parlane
