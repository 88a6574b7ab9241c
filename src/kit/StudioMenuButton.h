#pragma once
// A pull-down menu button: the title and a drawn chevron in an outlined face; the menu opens on press and
// shows its items' tooltips. It keeps its ideal size: a narrow container never cuts the title.

#include "kit/ButtonKeys.h"
#include "kit/WithHover.h"

#include <QToolButton>

class QMenu;

namespace parlane {

class StudioMenuButton : public ButtonKeys<WithHover<QToolButton>> {
    Q_OBJECT
public:
    explicit StudioMenuButton(const QString& title, QWidget* parent = nullptr);

    // The menu whose items the screen fills.
    QMenu* items() const { return menu_; }
    void setTitle(const QString& title);
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* menu_;
};

} // namespace parlane
