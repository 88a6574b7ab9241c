/*
 * Builds the inline message from three parts: a MessageBox that paints the outlined rounded box, a
 * symbol beside wrapping text in a row inside that box, and a CappedLayout that holds the box. The
 * setters change these parts in place. Only a changed text is announced through NoticeVoice. A
 * changed tone recolours the symbol and repaints the box, which reads the tone back from the
 * message each time it paints.
 */
#include "studio/screens/InlineMessage.h"

#include "kit/CappedLayout.h"
#include "kit/KitPainting.h"
#include "kit/KitText.h"
#include "kit/NoticeVoice.h"
#include "kit/Symbols.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace parlane {
namespace {

// The rounded box behind the message, outlined in the tone's colour.
class MessageBox : public QWidget {
public:
    // Keeps the message by reference rather than a colour, so every paint uses the tone of the
    // moment.
    explicit MessageBox(const InlineMessage& message) : message_(message) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = InlineMessage::toneColor(message_.tone()).on(this);
        // The outline is the tone's colour at 0.4 of its own opacity over the surface fill, with
        // corners of radius 7.
        outline.setAlphaF(outline.alphaF() * 0.4);
        paintOutlined(painter, QRectF(rect()), 7, StudioPalette::surface6.on(this), outline);
    }

private:
    const InlineMessage& message_;
};

} // namespace

InlineMessage::InlineMessage(const QString& symbol, const QString& text, Tone tone, QWidget* parent)
    : QWidget(parent), tone_(tone), box_(new MessageBox(*this)),
      icon_(new SymbolView(symbol, toneColor(tone), 11, SymbolWeight::medium)),
      label_(new KitText(text, StudioFont::system11_5, StudioPalette::ink3))
{
    label_->setWrapping(true);
    label_->setLineSpacing(3);
    // The row is laid out on the box, so its margins sit inside the outline.
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(11, 8, 11, 8);
    row->setSpacing(8);
    // The symbol stands centred on the first line of the text.
    icon_->setFixedSize(11, QFontMetrics(StudioFont::system11_5.font()).height());
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
    box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* capped = new CappedLayout(this);
    capped->setWidget(box_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // NoticeVoice reads the label's text of the moment each time it asks, not the text given here.
    NoticeVoice::attach(this, [this] { return label_->text(); });
}

QString InlineMessage::symbol() const
{
    return icon_->name();
}

QString InlineMessage::text() const
{
    return label_->text();
}

void InlineMessage::setSymbol(const QString& symbol)
{
    icon_->setName(symbol);
}

void InlineMessage::setText(const QString& text)
{
    // An unchanged text returns early, so NoticeVoice hears only real changes.
    if (text == label_->text())
        return;
    label_->setText(text);
    NoticeVoice::changed(this);
}

void InlineMessage::setTone(Tone tone)
{
    // An unchanged tone skips the recolour of the symbol and the repaint of the box.
    if (tone == tone_)
        return;
    tone_ = tone;
    icon_->setColor(toneColor(tone));
    box_->update();
}

ColorToken InlineMessage::toneColor(Tone tone)
{
    // Only danger has a colour of its own; muted uses ink6.
    return tone == Tone::danger ? StudioPalette::danger : StudioPalette::ink6;
}

} // namespace parlane
