#include "kit/StudioStat.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace parlane {
namespace {

// A word wider than this (a long path) still breaks rather than widen the window.
constexpr double kWidestWholeWord = 240;

} // namespace

StudioStat::StudioStat(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new MetaText(label, StudioFont::mono10_5, StudioPalette::ink6, 0.6)),
      value_(new KitText(value, StudioFont::semibold15, StudioPalette::ink2))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label_, 0, Qt::AlignLeft);
    layout->addWidget(value_, 0, Qt::AlignLeft);
    // A long value (a source path, a creator) wraps where a row of figures runs out of width.
    value_->setWrapping(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    keepWordsWhole();
}

void StudioStat::setValue(const QString& value)
{
    value_->setText(value);
    keepWordsWhole();
}

void StudioStat::keepWordsWhole()
{
    // A row of figures short of width wraps a value between its words, never inside one ("CC-BY-4.0" stays whole).
    const double widest = TextLines::widestWord(value_->text(), value_->font());
    value_->setMinimumWidth(static_cast<int>(std::ceil(std::min(widest, kWidestWholeWord))) + 1);
}

} // namespace parlane
