#include "studio/screens/PaneNameField.h"

#include "studio/kit/InputStyle.h"
#include "studio/kit/KitPainting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace parlane {

PaneNameField::PaneNameField(QWidget* parent) : QWidget(parent), field_(new QLineEdit)
{
    field_->setPlaceholderText("Style name");
    styleInput(field_, StudioFont::semibold12_5, StudioPalette::ink2);
    field_->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(field_);
    setMaximumWidth(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip("Rename this style");
    connect(field_, &QLineEdit::textEdited, this, &PaneNameField::edited);
}

QString PaneNameField::text() const
{
    return field_->text();
}

void PaneNameField::setText(const QString& text)
{
    if (field_->text() != text)
        field_->setText(text);
}

void PaneNameField::paintEvent(QPaintEvent*)
{
    if (!field_->hasFocus())
        return;
    QPainter painter(this);
    paintOutlined(painter, rect(), 5, StudioPalette::surface8.on(this), StudioPalette::line2.on(this));
}

bool PaneNameField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace parlane
