#pragma once
// The deck's level meter: 30 capsules 3 wide and 3 apart in a 28-high strip, the newest level rightmost.
// Changes of the levels ease out over 0.08 s, a change between live and idle over 0.2 s (through the kit's
// animation helper). Hidden from accessibility.

#include "studio/CaptureDeckModel.h"

#include <QWidget>

#include <vector>

namespace parlane {

class DeckWaveform : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal blend READ blend WRITE setBlend)
public:
    explicit DeckWaveform(QWidget* parent = nullptr);

    // The bars to show; `liveChanged` picks the slower animation.
    void setBars(const std::vector<CaptureDeckModel::Bar>& bars, bool liveChanged);
    // The bars as drawn now (after an animation's end, the last ones set).
    std::vector<CaptureDeckModel::Bar> shownBars() const;

    qreal blend() const { return blend_; }
    void setBlend(qreal blend);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<CaptureDeckModel::Bar> from_;
    std::vector<CaptureDeckModel::Bar> to_;
    qreal blend_ = 1;
};

} // namespace parlane
