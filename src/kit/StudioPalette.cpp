/*
 * Turns packed 0xRRGGBB values into QColors. A token picks its dark or light value by appearance,
 * and each of the two panel sets is built once, on first use.
 */
#include "kit/StudioPalette.h"

namespace parlane {
namespace {

QColor rgb(std::uint32_t value, double alpha = 1.0)
{
    // The top byte is ignored; alpha comes only from the separate argument.
    QColor c = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    c.setAlphaF(alpha);
    return c;
}

} // namespace

QColor ColorToken::resolve(Appearance appearance) const
{
    return appearance == Appearance::dark ? rgb(dark, darkAlpha) : rgb(light, lightAlpha);
}

const PanelColors& StudioPalette::panelDark()
{
    static const PanelColors colors{rgb(0x0C0E12), rgb(0x262C37), rgb(0x262C37),
                                    rgb(0x3D8BFF), rgb(0xE6E9EF), rgb(0xE8A33D)};
    return colors;
}

const PanelColors& StudioPalette::panelLight()
{
    static const PanelColors colors{rgb(0xF7F8FA), rgb(0xC6CCD6), rgb(0xC6CCD6),
                                    rgb(0x2563E6), rgb(0x1B2029), rgb(0x9A5B05)};
    return colors;
}

const PanelColors& StudioPalette::panel(Appearance appearance)
{
    return appearance == Appearance::dark ? panelDark() : panelLight();
}

ColorToken StudioPalette::panelToken(QColor PanelColors::*field)
{
    // Masking to the low 24 bits drops the alpha that rgb() packs in, and the token's alphas stay
    // at their default of 1.
    return {(panelDark().*field).rgb() & 0xFFFFFFu, (panelLight().*field).rgb() & 0xFFFFFFu};
}

} // namespace parlane
