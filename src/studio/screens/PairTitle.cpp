/*
 * Shows a pair of words as one line with an arrow between them, placing the three children by hand
 * rather than through a layout. The constructor builds the two one-line texts and the arrow and
 * parents them to this widget. arrange() splits the width that is left after the arrow and its two
 * gaps between the sides, and runs on every resize and after setWords. sizeHint asks for both
 * words whole, while minimumSizeHint asks only for the arrow and gaps, so a parent layout may
 * squeeze the words down to nothing.
 */
#include "studio/screens/PairTitle.h"

#include "kit/KitText.h"
#include "kit/Symbols.h"
#include "studio/screens/DictionaryScreenModel.h"

#include <algorithm>

namespace parlane {
namespace {

QString shown(const QString& word)
{
    // Round-trips through std::string so the text shown is whatever
    // DictionaryScreenModel::displayWord makes of the word.
    return QString::fromStdString(DictionaryScreenModel::displayWord(word.toStdString()));
}

} // namespace

PairTitle::PairTitle(const QString& hears, const QString& meant, bool isSelected, bool large, QWidget* parent)
    : QWidget(parent), spacing_(large ? 8 : 6)
{
    // The large form always uses semibold 17, whether or not it is selected; selection only
    // chooses between the two 12.5 weights, and ink1 or ink2 for the colour.
    const FontToken font = large ? StudioFont::semibold17
        : isSelected             ? StudioFont::semibold12_5
                                 : StudioFont::medium12_5;
    const ColorToken ink = isSelected ? StudioPalette::ink1 : StudioPalette::ink2;
    hears_ = new KitText(shown(hears), font, ink);
    meant_ = new KitText(shown(meant), font, ink);
    for (KitText* side : {hears_, meant_})
        side->setLineLimit(1);
    arrow_ = new SymbolView("arrow.right", StudioPalette::accentText, large ? 12 : 9, SymbolWeight::semibold);
    // The parts are parented without a layout, so nothing places them until arrange() runs.
    for (QWidget* part : std::initializer_list<QWidget*>{hears_, arrow_, meant_})
        part->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PairTitle::setWords(const QString& hears, const QString& meant)
{
    hears_->setText(shown(hears));
    meant_->setText(shown(meant));
    // updateGeometry tells the parent layout that the sizeHint changed with the words, and
    // arrange() then re-splits the current width.
    updateGeometry();
    arrange();
}

QSize PairTitle::sizeHint() const
{
    const int height = std::max({hears_->sizeHint().height(), arrow_->sizeHint().height(), meant_->sizeHint().height()});
    return {hears_->sizeHint().width() + arrow_->sizeHint().width() + meant_->sizeHint().width() + 2 * spacing_,
            height};
}

QSize PairTitle::minimumSizeHint() const
{
    // Only the arrow and its two gaps are required; both words may shrink to zero width.
    return {arrow_->sizeHint().width() + 2 * spacing_, sizeHint().height()};
}

void PairTitle::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void PairTitle::arrange()
{
    const int arrowWidth = arrow_->sizeHint().width();
    // For example, a width of 200 with a 9-wide arrow and spacing 6 leaves room = 200 - 9 - 12 =
    // 179, clamped at 0 when the widget is narrower than the arrow and gaps.
    const int room = std::max(0, width() - arrowWidth - 2 * spacing_);
    int hears = hears_->sizeHint().width();
    int meant = meant_->sizeHint().width();
    if (hears + meant > room) {
        // The shorter side keeps its width while it fits in half; the longer one is elided.
        const int half = room / 2;
        // With room 179, hears 40 and meant 200: 40 fits in half (89), so meant becomes 179 - 40 =
        // 139. With hears 100 and meant 120, neither fits in half, so hears gets 89 and meant gets
        // 90.
        if (std::min(hears, meant) <= half) {
            (hears <= meant ? meant : hears) = room - std::min(hears, meant);
        } else {
            hears = half;
            meant = room - half;
        }
    }
    const auto place = [this](QWidget* part, int x, int width) {
        // Each part is clamped to the widget's height and centred vertically: a 20-high part in a
        // 30-high widget sits at y = 5.
        const int height = std::min(this->height(), part->sizeHint().height());
        part->setGeometry(x, (this->height() - height) / 2, width, height);
    };
    place(hears_, 0, hears);
    place(arrow_, hears + spacing_, arrowWidth);
    place(meant_, hears + spacing_ + arrowWidth + spacing_, meant);
}

QString PairTitle::hearsText() const
{
    // This is the displayed form after displayWord, not the word passed in.
    return hears_->text();
}

QString PairTitle::meantText() const
{
    return meant_->text();
}

} // namespace parlane
