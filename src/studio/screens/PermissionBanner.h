#pragma once
// A missing permission, said at the place it matters: a warning symbol, a title and a wrapping message, and
// a button to the program that mends it, when there is one. At most 680 wide, on a rounded surface with a
// warning outline. The microphone banner opens the desktop's sound settings (or says there are none); X11 has
// no setting for pasting, so the Accessibility one only explains. They hold no state: the Behaviors screen adds
// and removes them.

#include <QWidget>

#include <functional>

namespace parlane {

class KitText;
class StudioButton;

class PermissionBanner : public QWidget {
    Q_OBJECT
public:
    // Without an action the banner has no button.
    PermissionBanner(const QString& title, const QString& message, const QString& actionTitle,
                     std::function<void()> action, QWidget* parent = nullptr);

    KitText* titleText() const { return title_; }
    KitText* messageText() const { return message_; }
    StudioButton* button() const { return button_; } // null without an action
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
    // `openSettings` starts the desktop's sound settings and answers whether it could.
    explicit MicrophonePermissionBanner(std::function<bool()> openSettings, QWidget* parent = nullptr);
};

class AccessibilityPermissionBanner : public PermissionBanner {
    Q_OBJECT
public:
    explicit AccessibilityPermissionBanner(QWidget* parent = nullptr);
};

} // namespace parlane
