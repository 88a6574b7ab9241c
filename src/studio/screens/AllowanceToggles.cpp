/*
 * Builds a rounded box of six switch rows, one for each StyleAllowance value 0 to 5. Each row and
 * switch is kept in an array slot indexed by that value, which is how row() and toggle() find
 * them.
 */
#include "studio/screens/AllowanceToggles.h"

#include "kit/Hairline.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioSwitch.h"
#include "studio/screens/StyleEditorText.h"

namespace parlane {

AllowanceToggles::AllowanceToggles(QWidget* parent)
    : OutlinedBox(9, StudioPalette::surface6, StudioPalette::line2, {}, parent)
{
    for (int i = 0; i < 6; ++i) {
        const auto allowance = static_cast<StyleAllowance>(i);
        // The hairline goes between rows, never before the first.
        if (i > 0)
            addContent(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
        auto* toggle = new StudioSwitch;
        toggle->setObjectName(QString::fromUtf8(toRaw(allowance)));
        // Forwards only user clicks; setChecked in setPicked does not emit clicked, so syncing
        // never echoes back.
        connect(toggle, &StudioSwitch::clicked, this, [this, allowance](bool on) { emit toggled(allowance, on); });
        auto* row = new StudioGroupRow(QString::fromUtf8(allowanceTitle(allowance)),
                                       QString::fromUtf8(allowanceDetail(allowance)), toggle);
        switches_[i] = toggle;
        rows_[i] = row;
        addContent(row);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AllowanceToggles::setPicked(const std::set<StyleAllowance>& picked)
{
    for (int i = 0; i < 6; ++i) {
        const bool on = picked.contains(static_cast<StyleAllowance>(i));
        // Writes only the switches whose state differs.
        if (switches_[i]->isChecked() != on)
            switches_[i]->setChecked(on);
    }
}

} // namespace parlane
