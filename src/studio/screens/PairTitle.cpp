#include "studio/screens/PairTitle.h"

#include "kit/KitText.h"
#include "kit/Symbols.h"
#include "studio/screens/DictionaryScreenModel.h"

#include <QHBoxLayout>

namespace parlane {
namespace {

QString shown(const QString& word)
{
    return QString::fromStdString(DictionaryScreenModel::displayWord(word.toStdString()));
}

} // namespace

PairTitle::PairTitle(const QString& hears, const QString& meant, bool isSelected, bool large, QWidget* parent)
    : QWidget(parent)
{
    const FontToken font = large ? StudioFont::semibold17
        : isSelected             ? StudioFont::semibold12_5
                                 : StudioFont::medium12_5;
    const ColorToken ink = isSelected ? StudioPalette::ink1 : StudioPalette::ink2;
    hears_ = new KitText(shown(hears), font, ink);
    meant_ = new KitText(shown(meant), font, ink);
    for (KitText* side : {hears_, meant_})
        side->setLineLimit(1);
    arrow_ = new SymbolView("arrow.right", StudioPalette::accentText, large ? 12 : 9, SymbolWeight::semibold);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(large ? 8 : 6);
    row->addWidget(hears_, 0, Qt::AlignVCenter);
    row->addWidget(arrow_, 0, Qt::AlignVCenter);
    row->addWidget(meant_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void PairTitle::setWords(const QString& hears, const QString& meant)
{
    hears_->setText(shown(hears));
    meant_->setText(shown(meant));
}

QString PairTitle::hearsText() const
{
    return hears_->text();
}

QString PairTitle::meantText() const
{
    return meant_->text();
}

} // namespace parlane
