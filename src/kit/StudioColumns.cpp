/*
 * Puts the list and the pane side by side in filled holders, with a vertical hairline between
 * them. The list holder keeps kListWidth and the pane holder takes the rest of the width. setPane
 * swaps the pane inside the same holder.
 */
#include "kit/StudioColumns.h"

#include "kit/Hairline.h"
#include "kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace parlane {
namespace {

// A holder that fills itself with one token.
class Filled : public QWidget {
public:
    explicit Filled(ColorToken fill) : fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill_.on(this)); }

private:
    ColorToken fill_;
};

// Fills `holder` with `child` alone, edge to edge, and returns the holder.
QWidget* holding(QWidget* holder, QWidget* child)
{
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    return holder;
}

} // namespace

StudioColumns::StudioColumns(QWidget* list, QWidget* pane, QWidget* parent)
    : QWidget(parent), listHolder_(new Filled(StudioPalette::surface3)),
      paneHolder_(new Filled(StudioPalette::surface4)), list_(list), pane_(pane)
{
    holding(listHolder_, list_);
    listHolder_->setFixedWidth(kListWidth);
    holding(paneHolder_, pane_);
    paneHolder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(listHolder_);
    row->addWidget(new Hairline(Hairline::Axis::vertical, StudioPalette::line1));
    // The stretch of 1 gives the pane all the width beyond the fixed list and the hairline.
    row->addWidget(paneHolder_, 1);
}

void StudioColumns::setPane(QWidget* pane)
{
    if (pane == pane_)
        return;
    // Later, not now: the old pane may be what is asking for the change.
    pane_->hide();
    pane_->deleteLater();
    pane_ = pane;
    // The old pane was hidden first, so only the new one shows in the holder until the old one is
    // deleted.
    paneHolder_->layout()->addWidget(pane_);
}

} // namespace parlane
