/*
 * Shows a wrapping note in a capped layout and registers its current text with NoticeVoice;
 * setText reports each real change.
 */
#include "kit/StudioNote.h"

#include "kit/CappedLayout.h"
#include "kit/NoticeVoice.h"

namespace parlane {

StudioNote::StudioNote(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new KitText(text, StudioFont::system12, StudioPalette::ink5))
{
    label_->setWrapping(true);
    label_->setLineSpacing(3);
    auto* layout = new CappedLayout(this);
    layout->setWidget(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    NoticeVoice::attach(this, [this] { return label_->text(); });
}

void StudioNote::setText(const QString& text)
{
    // The same text returns early, so NoticeVoice hears of no change that is not one.
    if (text == label_->text())
        return;
    label_->setText(text);
    NoticeVoice::changed(this);
}

} // namespace parlane
