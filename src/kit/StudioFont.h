#pragma once
// Every font the interface draws: DejaVu Sans (and Sans Mono for the monospaced tokens) at fixed sizes.
// Sizes are device-independent pixels; fractional sizes are kept.

#include <QFont>

namespace parlane {

struct FontToken {
    double size;
    QFont::Weight weight = QFont::Normal;
    bool monospaced = false;

    QFont font() const;
    bool operator==(const FontToken&) const = default;
};

struct StudioFont {
    static constexpr FontToken semibold19{19, QFont::DemiBold};
    static constexpr FontToken semibold17{17, QFont::DemiBold};
    static constexpr FontToken semibold15{15, QFont::DemiBold};
    static constexpr FontToken semibold13_5{13.5, QFont::DemiBold};
    static constexpr FontToken semibold12_5{12.5, QFont::DemiBold};
    static constexpr FontToken semibold12{12, QFont::DemiBold};
    static constexpr FontToken medium12_5{12.5, QFont::Medium};
    static constexpr FontToken system14_5{14.5};
    static constexpr FontToken system13{13};
    static constexpr FontToken system12{12};
    static constexpr FontToken system11_5{11.5};
    static constexpr FontToken mono12_5{12.5, QFont::Normal, true};
    static constexpr FontToken mono11{11, QFont::Normal, true};
    static constexpr FontToken mono10_5{10.5, QFont::Normal, true};
    static constexpr FontToken mono10{10, QFont::Normal, true};
    static constexpr FontToken mono9_5{9.5, QFont::Normal, true};

    // The kit's system font at `size` pixels with `weight` (symbols sized like text, the panes' title).
    static QFont system(double size, QFont::Weight weight = QFont::Normal);
    // `font` with an absolute letter spacing of `tracking` pixels.
    static QFont tracked(QFont font, double tracking);
};

} // namespace parlane
