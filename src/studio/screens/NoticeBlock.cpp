#include "studio/screens/NoticeBlock.h"

#include "kit/CappedLayout.h"
#include "kit/NoticeVoice.h"
#include "kit/PlainTextArea.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace parlane {
namespace {

constexpr int kPadding = 11;
constexpr double kNoticeRadius = 7;

// The rounded surface behind the text.
class BlockFrame : public QWidget {
public:
    BlockFrame(ColorToken fill, std::optional<ColorToken> stroke) : fill_(fill), stroke_(stroke) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The stroke lies 0.5 inside the edge so that the clip keeps all of it.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, kNoticeRadius, kNoticeRadius);
        painter.fillPath(shape, fill_.on(this));
        if (stroke_) {
            painter.setPen(QPen(stroke_->on(this), 1));
            painter.drawPath(shape);
        }
    }

private:
    ColorToken fill_;
    std::optional<ColorToken> stroke_;
};

} // namespace

NoticeBlock::NoticeBlock(const QString& text, QWidget* parent)
    : NoticeBlock(text, {StudioFont::system11_5, StudioPalette::ink2, 4, StudioPalette::surface6, StudioPalette::line2},
                  parent)
{
    // Only a notice speaks: a licence text (LicenseTextBlock) is what the user came to read.
    NoticeVoice::attach(this, [this] { return this->text(); });
}

NoticeBlock::NoticeBlock(const QString& text, const Look& look, QWidget* parent)
    : QWidget(parent),
      view_(new PlainTextArea(PlainTextArea::Mode::selectable, look.font, look.color, look.lineSpacing))
{
    view_->setText(text);
    auto* frame = new BlockFrame(look.fill, look.stroke);
    auto* inner = new QVBoxLayout(frame);
    // The spacing after the last line belongs to the bottom padding.
    inner->setContentsMargins(kPadding, kPadding, kPadding, kPadding - int(look.lineSpacing));
    inner->addWidget(view_);
    QSizePolicy framePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    framePolicy.setHeightForWidth(true);
    frame->setSizePolicy(framePolicy);

    auto* layout = new CappedLayout(this);
    layout->setWidget(frame);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString NoticeBlock::text() const
{
    return view_->toPlainText();
}

namespace {

// Licence files begin and end with blank lines that would only pad the block.
QString withoutOuterBlankLines(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == u'\n')
        ++start;
    qsizetype end = text.size();
    while (end > start && (text[end - 1] == u'\n' || text[end - 1] == u'\r'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

LicenseTextBlock::LicenseTextBlock(const QString& text, QWidget* parent)
    : NoticeBlock(withoutOuterBlankLines(text),
                  {StudioFont::mono10_5, StudioPalette::ink3, 2, StudioPalette::surface8, std::nullopt}, parent)
{
}

} // namespace parlane
