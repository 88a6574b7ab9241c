/*
 * Lays out a row of StudioStat figures under a horizontal hairline, in the order the pairs are
 * given; each figure takes its label as its object name.
 */
#include "kit/PaneStats.h"

#include "kit/Hairline.h"
#include "kit/StudioStat.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace parlane {

PaneStats::PaneStats(const Stats& stats, QWidget* parent)
    : QWidget(parent), hairline_(new Hairline(Hairline::Axis::horizontal, StudioPalette::line1))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 22, 0, 0);
    column->setSpacing(18);
    column->addWidget(hairline_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(26);
    for (const auto& [label, value] : stats) {
        auto* figure = new StudioStat(label, value);
        figure->setObjectName(label);
        figures_ << figure;
        row->addWidget(figure, 0, Qt::AlignTop);
    }
    // The stretch after the figures keeps them packed at the left.
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace parlane
