/*
 * Wraps one input in a painted field: the constructor styles the input, ties a focus ring to it
 * and insets it, and paintEvent draws the rounded fill and outline behind it.
 */
#include "kit/StudioInputBackground.h"

#include "kit/FocusRing.h"
#include "kit/InputStyle.h"
#include "kit/KitPainting.h"

#include <QPainter>
#include <QVBoxLayout>

namespace parlane {
namespace {

constexpr double kFieldRadius = 7;

} // namespace

StudioInputBackground::StudioInputBackground(QWidget* input, FontToken font, ColorToken text, QWidget* parent)
    : QWidget(parent), input_(input)
{
    styleInput(input_, font, text);
    FocusRing::attach(input_, kFieldRadius, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 8, 11, 8);
    layout->addWidget(input_);
    // The wrapper takes the input's own size policy, so it stretches the way the bare input would.
    setSizePolicy(input_->sizePolicy());
}

void StudioInputBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOutlined(painter, rect(), kFieldRadius, StudioPalette::surface8.on(this), StudioPalette::line2.on(this));
}

} // namespace parlane
