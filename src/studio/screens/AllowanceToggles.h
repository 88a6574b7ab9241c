#pragma once
// The six allowance switches of a Style, one row each in declaration order, in a rounded box.

#include "model/StyleAllowance.h"
#include "kit/OutlinedBox.h"

#include <array>
#include <set>

namespace parlane {

class StudioGroupRow;
class StudioSwitch;

class AllowanceToggles : public OutlinedBox {
    Q_OBJECT
public:
    explicit AllowanceToggles(QWidget* parent = nullptr);

    // Each switch on exactly when `picked` holds its allowance.
    void setPicked(const std::set<StyleAllowance>& picked);
    StudioGroupRow* row(StyleAllowance allowance) const { return rows_[static_cast<int>(allowance)]; }
    StudioSwitch* toggle(StyleAllowance allowance) const { return switches_[static_cast<int>(allowance)]; }

signals:
    // The user turned a switch on or off.
    void toggled(parlane::StyleAllowance allowance, bool on);

private:
    std::array<StudioGroupRow*, 6> rows_{};
    std::array<StudioSwitch*, 6> switches_{};
};

} // namespace parlane
