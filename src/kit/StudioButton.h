#pragma once
// The kit's button: an outlined label (or, when plain, the bare title) whose colours follow its state
// (disabled, prominent, destructive, plain) and the pointer. A disabled button, or one inside a disabled parent, runs nothing.
// To a reader it is a button whose state and press follow whether it can be pressed now.

#include "kit/ButtonKeys.h"
#include "kit/WithHover.h"

#include <QAbstractButton>

#include <functional>

namespace parlane {

class StudioButton : public ButtonKeys<WithHover<QAbstractButton>> {
    Q_OBJECT
public:
    explicit StudioButton(const QString& title, QWidget* parent = nullptr);
    StudioButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    bool prominent() const { return prominent_; }
    void setProminent(bool prominent);
    bool destructive() const { return destructive_; }
    void setDestructive(bool destructive);
    // A destructive look on a button that only stops work under way (a download's Cancel): it keeps its place in
    // the Tab order and may take the focus its pane keeps, which a button that destroys at once never does.
    void setStopsOnly(bool stopsOnly) { stopsOnly_ = stopsOnly; }
    bool destroys() const { return destructive_ && !stopsOnly_; }
    // A button that takes the user off the screen (to another screen, another program): a focus its pane keeps for
    // a control that gave way never goes to it, where a second Return would take the user away.
    void setLeavesScreen(bool leaves) { leavesScreen_ = leaves; }
    bool leavesScreen() const { return leavesScreen_; }
    // Borderless: the title alone in the secondary ink, brighter under the pointer.
    bool plain() const { return plain_; }
    void setPlain(bool plain);
    // The button's own `disabled` field (a disabled parent switches it off too). Switched off while it holds its
    // window's focus (greyed by the work it started), it keeps the focus, looking and saying disabled and pressing
    // nothing, until the focus leaves it: Qt would hand the focus to the next control, where keys typed meanwhile
    // would edit a field the user never went to.
    void setDisabledState(bool disabled);
    bool disabledState() const { return disabled_; }
    // A switched-off button that took the place of the control that had its window's focus (a download's
    // "Downloading…" where "Download" stood) takes the focus and keeps it as above.
    void holdFocusGreyed();
    // A button that cannot be pressed yet for a reason it describes (its accessible description): it looks
    // disabled, runs nothing and says it is unavailable, but stays a Tab stop, so that the keys reach it and a
    // reader hears why. A disabled button is skipped by Tab.
    void setUnavailable(bool unavailable);
    bool unavailable() const { return unavailable_; }
    void setAction(std::function<void()> action);
    // Changes the title; the same title does nothing.
    void setTitle(const QString& title);
    bool isHovering() const { return hovering_ && pressable(); }
    // Whether a press runs the action now: enabled, available, and not greyed while it keeps the focus.
    bool pressable() const { return isEnabled() && !unavailable_ && !heldGreyed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // An unavailable button is never pressed by the pointer or the keys, so that nothing connected to it runs.
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont titleFont() const;
    void updateRing();
    // Whether it keeps the focus while greyed; tells a reader when that changes what a press does.
    void setHeldGreyed(bool held);
    bool refuses() const { return unavailable_ || heldGreyed_; }
    void pressabilityChanged(bool wasPressable);

    bool prominent_ = false;
    bool destructive_ = false;
    bool stopsOnly_ = false;
    bool leavesScreen_ = false;
    bool plain_ = false;
    bool unavailable_ = false;
    bool disabled_ = false;
    bool heldGreyed_ = false;
    std::function<void()> action_;
};

} // namespace parlane
