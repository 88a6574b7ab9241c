/*
 * Lays out a header row, a hairline and a selectable text body inside a frame widget whose width
 * is capped. paintEvent draws the frame's rounded outline and the header's fill itself. It places
 * them from the geometry the layouts gave the frame and the header row, so the painting follows
 * the layout.
 */
#include "studio/screens/AsSpokenBox.h"

#include "kit/CappedLayout.h"
#include "kit/Hairline.h"
#include "kit/KitAccessible.h"
#include "kit/KitPainting.h"
#include "kit/MetaText.h"
#include "kit/PlainTextArea.h"
#include "kit/ReadByKeys.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace parlane {
namespace {

constexpr double kBoxRadius = 9;

} // namespace

AsSpokenBox::AsSpokenBox(const QString& text, QWidget* parent)
    : QWidget(parent), frame_(new QWidget), headerRow_(new QWidget),
      header_(new MetaText("AS SPOKEN", StudioFont::mono10_5, StudioPalette::ink6, 0.6)),
      body_(new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system13, StudioPalette::ink3, 4))
{
    body_->setObjectName("asSpokenText");
    // Read by keys as the take's words above it are, named by its heading.
    readByKeys(body_);
    // The body takes its accessible name from the header widget.
    KitAccessible::nameBy(body_, header_);
    auto* headerLayout = new QVBoxLayout(headerRow_);
    headerLayout->setContentsMargins(11, 6, 11, 6);
    headerLayout->addWidget(header_, 0, Qt::AlignLeft);

    auto* bodyRow = new QWidget;
    auto* bodyLayout = new QVBoxLayout(bodyRow);
    bodyLayout->setContentsMargins(12, 12, 12, 12);
    bodyLayout->addWidget(body_);

    auto* column = new QVBoxLayout(frame_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(headerRow_);
    column->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::line2));
    column->addWidget(bodyRow);

    auto* capped = new CappedLayout(this, kContentMaxWidth);
    capped->setWidget(frame_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setText(text);
}

void AsSpokenBox::setText(const QString& text)
{
    // An empty transcript shows an em dash rather than an empty body.
    body_->setText(text.isEmpty() ? QStringLiteral("\u2014") : text);
}

void AsSpokenBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insets by half a pixel so the 1-pixel outline lands on whole pixels instead of straddling
    // two.
    const QRectF box = QRectF(frame_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kBoxRadius, kBoxRadius);
    painter.save();
    // Clipping to the rounded shape makes the header fill's top corners follow the box radius.
    painter.setClipPath(shape);
    // The header row's geometry is relative to the frame, so it is shifted by the frame's position
    // into this widget's coordinates.
    painter.fillRect(headerRow_->geometry().translated(frame_->pos()), StudioPalette::surface8.on(this));
    painter.restore();
    // Drawn after restore, so the outline is unclipped and lies over the fill.
    painter.setPen(QPen(StudioPalette::line2.on(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace parlane
