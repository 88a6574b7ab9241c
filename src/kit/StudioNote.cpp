#include "kit/StudioNote.h"

#include "kit/CappedLayout.h"

namespace parlane {

StudioNote::StudioNote(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new KitText(text, StudioFont::system12, StudioPalette::ink5))
{
    label_->setWrapping(true);
    label_->setLineSpacing(3);
    auto* layout = new CappedLayout(this);
    layout->setWidget(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace parlane
