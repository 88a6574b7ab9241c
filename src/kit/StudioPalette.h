#pragma once
// Every colour the interface draws: named tokens with a dark and a light sRGB value, resolved when a widget
// paints against that widget's appearance, and the recording panel's two fixed colour sets.

#include "kit/Appearance.h"

#include <QColor>

#include <cstdint>

class QWidget;

namespace parlane {

struct ColorToken {
    std::uint32_t dark;
    std::uint32_t light;
    double darkAlpha = 1.0;
    double lightAlpha = 1.0;

    QColor resolve(Appearance appearance) const;
    // The value for the appearance `widget` draws in.
    QColor on(const QWidget* widget) const { return resolve(StudioAppearance::of(widget)); }
    bool operator==(const ColorToken&) const = default;
};

// The recording panel's colours: fixed values that do not follow the appearance.
struct PanelColors {
    QColor background;
    QColor border;
    QColor divider;
    QColor waveform;
    QColor text;
    QColor warning;
};

struct StudioPalette {
    static constexpr ColorToken accent{0x3D8BFF, 0x0B62D6};
    static constexpr ColorToken onAccent{0x03102A, 0xFFFFFF};
    static constexpr ColorToken accentText{0x8FBAFF, 0x0A50B4};
    static constexpr ColorToken accentBright{0x6FB0FF, 0x2E7BEE};
    static constexpr ColorToken accentDeep{0x2563E6, 0x0B4FBF};
    static constexpr ColorToken accentMuted{0x1D3866, 0xA9C8F2};
    static constexpr ColorToken accentFill{0x10203A, 0xD3E3FB};
    static constexpr ColorToken accentFillSoft{0x0F1D33, 0xDCE9FB};
    static constexpr ColorToken accentTint{0x3D8BFF, 0x0B62D6, 0.20, 0.12};
    static constexpr ColorToken accentWash{0x3D8BFF, 0x0B62D6, 0.13, 0.08};
    static constexpr ColorToken surface1{0x0A0C0F, 0xE8EBF0};
    static constexpr ColorToken surface2{0x0C0E12, 0xEDEFF3};
    static constexpr ColorToken surface3{0x0D1014, 0xF2F4F7};
    static constexpr ColorToken surface4{0x101216, 0xF7F8FA};
    static constexpr ColorToken surface5{0x12151A, 0xFFFFFF};
    static constexpr ColorToken surface6{0x12161B, 0xFBFCFD};
    static constexpr ColorToken surface7{0x12161C, 0xEDF0F4};
    static constexpr ColorToken surface8{0x14181E, 0xF1F3F6};
    static constexpr ColorToken surface9{0x161A20, 0xDCE0E8};
    static constexpr ColorToken surface10{0x171B21, 0xE1E5EC};
    static constexpr ColorToken surface11{0x191D24, 0xE9EDF3};
    static constexpr ColorToken surface12{0x1B2029, 0xEDF0F5};
    static constexpr ColorToken surface13{0x222836, 0xE2E6ED};
    static constexpr ColorToken line1{0x1C2027, 0xD4D9E2};
    static constexpr ColorToken line2{0x232935, 0xD2D7E0};
    static constexpr ColorToken line3{0x262C37, 0xC6CCD6};
    static constexpr ColorToken line4{0x383B44, 0xB9BFCB};
    static constexpr ColorToken ink1{0xFFFFFF, 0x0A0C0F};
    static constexpr ColorToken ink2{0xE6E9EF, 0x1B2029};
    static constexpr ColorToken ink3{0x8B95A6, 0x5A6474};
    static constexpr ColorToken ink4{0x6F7683, 0x6A7280};
    static constexpr ColorToken ink5{0x6D7788, 0x5F6875};
    static constexpr ColorToken ink6{0x5F6979, 0x7C8593};
    static constexpr ColorToken ink7{0x55606F, 0x78818E};
    static constexpr ColorToken success{0x35C46B, 0x137038};
    static constexpr ColorToken warning{0xE8A33D, 0x8A5104};
    static constexpr ColorToken danger{0xE5484D, 0xB92126};

    static const PanelColors& panelDark();
    static const PanelColors& panelLight();
    // The set for an appearance: dark for dark, light otherwise.
    static const PanelColors& panel(Appearance appearance);
    // One colour of the two panel sets as a token, for the kit controls that take tokens.
    static ColorToken panelToken(QColor PanelColors::*field);
};

} // namespace parlane
