#pragma once
// The narrow column at the left of the studio window: one icon per screen, top to bottom in rail order, the
// selected one filled and marked at the rail's left edge. A click asks for that icon's screen and leaves the focus on
// the icon, as the keys do. To assistive technology it is a list of tabs named by their screens, the shown one
// selected. By the keys it is one stop of the Tab chain, the shown screen's icon, as the desktop's tab bars are; the
// arrows move the focus between the icons, and Return or Space chooses the one focused.

#include "app/StudioScreen.h"
#include "kit/ButtonKeys.h"
#include "kit/WithHover.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QLabel;

namespace parlane {

class RailIcon : public ButtonKeys<WithHover<QAbstractButton>> {
    Q_OBJECT
public:
    RailIcon(StudioScreen screen, QWidget* parent = nullptr);

    StudioScreen screen() const { return screen_; }
    QString symbol() const;
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovering() const { return hovering_; }

    // The colours the icon draws now.
    QColor symbolColor() const;
    QColor backgroundColor() const; // transparent when resting

    static constexpr int kWidth = 36;
    static constexpr int kHeight = 34;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    StudioScreen screen_;
    bool selected_ = false;
};

class IconRail : public QWidget {
    Q_OBJECT
public:
    explicit IconRail(StudioScreen selection, QWidget* parent = nullptr);

    StudioScreen selection() const { return selection_; }
    void setSelection(StudioScreen screen);
    const std::vector<RailIcon*>& icons() const { return icons_; }
    RailIcon* icon(StudioScreen screen) const;
    // Where the selection mark of `screen` is drawn, in rail coordinates, and how opaque it is.
    QRect markRect(StudioScreen screen) const;
    double markOpacity(StudioScreen screen) const;
    // The screen's name the keys' focus shows beside an icon now; empty when none shows.
    QString shownTip() const;

    static constexpr int kWidth = 58;

signals:
    // A click asked for `screen` (also when it is already selected).
    void selectionRequested(StudioScreen screen);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class RailIcon;
    // Moves the focus `step` icons on from `from`; none past either end.
    void focusNeighbour(const RailIcon* from, int step);
    void showTip(const RailIcon* icon);
    void hideTip();

    StudioScreen selection_;
    std::vector<RailIcon*> icons_;
    QLabel* tip_ = nullptr;
};

} // namespace parlane
