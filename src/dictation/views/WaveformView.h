#pragma once
// The recording panel's level meter: the newest levels as rounded bars across the width, drawn on a canvas 60
// high. It keeps nothing but what it was last given and repaints when that changes.

#include "kit/StudioPalette.h"

#include <QWidget>

#include <vector>

namespace parlane {

class WaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCanvasHeight = 60;

    WaveformView(int barCount, ColorToken color, QWidget* parent = nullptr);

    // Linear levels, oldest first.
    void setLevels(std::vector<float> levels);
    const std::vector<float>& levels() const { return levels_; }
    int barCount() const { return barCount_; }

    QSize sizeHint() const override { return {60, kCanvasHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<float> levels_;
    int barCount_;
    ColorToken color_;
};

} // namespace parlane
