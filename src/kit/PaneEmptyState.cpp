/*
 * Builds an empty-state column of symbol, title and message, each centred horizontally, starting
 * 80 below the pane's top with 11 between them.
 */
#include "kit/PaneEmptyState.h"

#include "kit/KitText.h"
#include "kit/Symbols.h"

#include <QVBoxLayout>

namespace parlane {

PaneEmptyState::PaneEmptyState(const QString& symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent), message_(new KitText(message, StudioFont::system12, StudioPalette::ink5))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 80, 0, 0);
    column->setSpacing(11);
    column->addWidget(new SymbolView(symbol, StudioPalette::ink6, 26, SymbolWeight::light), 0, Qt::AlignHCenter);
    auto* heading = new KitText(title, StudioFont::semibold12_5, StudioPalette::ink3);
    heading->setTextAlignment(Qt::AlignHCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    message_->setWrapping(true);
    message_->setTextAlignment(Qt::AlignHCenter);
    // The message is capped at 320 wide, so a long one wraps into a narrow centred block.
    message_->setMaximumWidth(320);
    column->addWidget(message_, 0, Qt::AlignHCenter);
    // The closing stretch takes the spare height, keeping the group near the top rather than
    // centred vertically.
    column->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

} // namespace parlane
