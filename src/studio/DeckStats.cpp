/*
 * Lays out the deck's two weekly figures, each a DeckStat that stacks a large value above a small
 * caption, both right-aligned. DeckStats fixes the captions at construction. After that it changes
 * only values and visibility, through setFigures, which the deck calls from its render paths.
 */
#include "studio/DeckStats.h"

#include "kit/KitText.h"
#include "kit/MetaText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace parlane {

DeckStat::DeckStat(const QString& value, const QString& label, QWidget* parent)
    : QWidget(parent), value_(new KitText(value, StudioFont::semibold19, StudioPalette::ink2)),
      label_(new MetaText(label, StudioFont::mono10, StudioPalette::ink4, 0.6))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // Right alignment keeps the value and the caption flush with the trailing edge, whichever of
    // the two is wider.
    column->addWidget(value_, 0, Qt::AlignRight);
    column->addWidget(label_, 0, Qt::AlignRight);
}

void DeckStat::setValue(const QString& value)
{
    value_->setText(value);
}

QString DeckStat::value() const
{
    return value_->text();
}

QString DeckStat::label() const
{
    return label_->text();
}

DeckStats::DeckStats(QWidget* parent)
    : QWidget(parent), words_(new DeckStat({}, "WORDS THIS WEEK")), time_(new DeckStat({}, "DICTATED THIS WEEK"))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(26);
    row->addWidget(words_, 0, Qt::AlignTop);
    row->addWidget(time_, 0, Qt::AlignTop);
    // Starts hidden until figures arrive.
    setFigures(std::nullopt);
}

void DeckStats::setFigures(const std::optional<CaptureDeckModel::WeekFigures>& figures)
{
    // None hides both figures and leaves their old values in place for the next time they show.
    words_->setVisible(figures.has_value());
    time_->setVisible(figures.has_value());
    if (figures) {
        words_->setValue(QString::fromStdString(figures->words));
        time_->setValue(QString::fromStdString(figures->time));
    }
}

} // namespace parlane
