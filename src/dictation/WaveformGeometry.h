#pragma once
// The recording panel's level meter as shapes: a row of rounded bars, one per slot, the newest levels on the
// right. Pure: the widget paints what this gives.

#include <span>
#include <vector>

namespace parlane {

struct WaveformBar {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0;
    double opacity = 0;

    friend bool operator==(const WaveformBar&, const WaveformBar&) = default;
};

// A linear input level on the meter's 0 … 1 scale: −55 dB and below read 0, −10 dB and above read 1, eased by
// an exponent of 0.7.
float waveformLoudness(float level);

// The bars for a canvas of `width` × `height`: the newest min(barCount, levels) levels, oldest on the left, each in
// its own slot of width ÷ barCount from the left edge (fewer levels leave the right-hand slots empty).
std::vector<WaveformBar> waveformBars(double width, double height, std::span<const float> levels, int barCount);

} // namespace parlane
