#include "kit/StudioInputBackground.h"

#include "kit/InputStyle.h"
#include "kit/KitPainting.h"

#include <QPainter>
#include <QVBoxLayout>

namespace parlane {

StudioInputBackground::StudioInputBackground(QWidget* input, FontToken font, ColorToken text, QWidget* parent)
    : QWidget(parent), input_(input)
{
    styleInput(input_, font, text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 8, 11, 8);
    layout->addWidget(input_);
    setSizePolicy(input_->sizePolicy());
}

void StudioInputBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOutlined(painter, rect(), 7, StudioPalette::surface8.on(this), StudioPalette::line2.on(this));
}

} // namespace parlane
