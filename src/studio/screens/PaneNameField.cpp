/*
 * Wraps a PromptLineEdit in a padded holder that looks like a field only while it has focus, and
 * shows an unfocused name that is too long with an ellipsis. The constructor installs this widget
 * as an event filter on the field. Focus changes then repaint the holder's outline through
 * paintEvent, and the field's own paint events are replaced by paintElided whenever the text does
 * not fit. minimumSizeHint measures the name, or the prompt when the name is empty, and each
 * textChanged asks the layout to measure it again. Only user typing, through textEdited, emits
 * edited.
 */
#include "studio/screens/PaneNameField.h"

#include "kit/FocusRing.h"
#include "kit/InputStyle.h"
#include "kit/KitPainting.h"
#include "kit/PromptLineEdit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace parlane {
namespace {

// The outline painted in paintEvent and the focus ring use this same radius, so the two shapes
// line up.
constexpr double kNameFieldRadius = 5;

} // namespace

PaneNameField::PaneNameField(QWidget* parent) : QWidget(parent), field_(new PromptLineEdit("Style name"))
{
    field_->setAccessibleName("Name");
    field_->setAccessibleDescription("Rename this style");
    styleInput(field_, StudioFont::semibold12_5, StudioPalette::ink2);
    field_->installEventFilter(this);
    FocusRing::attach(field_, kNameFieldRadius, this);
    keepStartInView(field_);
    auto* layout = new QHBoxLayout(this);
    // These margins are added back into the width computed by minimumSizeHint.
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(field_);
    setMaximumWidth(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip("Rename this style");
    connect(field_, &QLineEdit::textEdited, this, &PaneNameField::edited);
    // Every change of text, typed or set, changes the width minimumSizeHint asks for.
    connect(field_, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
}

QSize PaneNameField::minimumSizeHint() const
{
    const QString shown = field_->text().isEmpty() ? field_->prompt() : field_->text();
    const QMargins inset = layout()->contentsMargins();
    const QMargins textMargins = field_->textMargins();
    const int frame = field_->hasFrame() ? 2 * field_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    // QLineEdit keeps 2 clear on each side of its text, and the cursor stands after it.
    const int text = static_cast<int>(std::ceil(QFontMetricsF(field_->font()).horizontalAdvance(shown))) + 4 + 1;
    const int width = text + frame + textMargins.left() + textMargins.right() + inset.left() + inset.right();
    return {std::min(width, maximumWidth()), QWidget::minimumSizeHint().height()};
}

QLineEdit* PaneNameField::field() const
{
    return field_;
}

QString PaneNameField::text() const
{
    return field_->text();
}

void PaneNameField::setText(const QString& text)
{
    setFieldText(field_, text);
}

void PaneNameField::paintEvent(QPaintEvent*)
{
    // Without focus nothing is painted behind the field, so it reads as plain text.
    if (!field_->hasFocus())
        return;
    QPainter painter(this);
    paintOutlined(painter, rect(), kNameFieldRadius, StudioPalette::surface8.on(this), StudioPalette::line2.on(this));
}

bool PaneNameField::eventFilter(QObject* watched, QEvent* event)
{
    // Repaints the holder so that its outline appears or disappears with the field's focus.
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == field_ && event->type() == QEvent::Paint && !field_->hasFocus())
        return paintElided();
    return QWidget::eventFilter(watched, event);
}

QRect PaneNameField::textRoom() const
{
    // QLineEdit keeps 2 clear on each side of its text.
    return field_->contentsRect().marginsRemoved(field_->textMargins()).adjusted(2, 0, -2, 0);
}

QString PaneNameField::shownText() const
{
    const QString text = field_->text();
    if (field_->hasFocus())
        return text;
    // While the field has focus the full text is returned so that editing sees all of it; without
    // focus the text is cut at the right to the text room's width.
    return QFontMetrics(field_->font()).elidedText(text, Qt::ElideRight, textRoom().width());
}

bool PaneNameField::paintElided()
{
    const QString shown = shownText();
    if (shown == field_->text())
        return false;
    // The field itself would cut the name off without a sign.
    QPainter painter(field_);
    painter.setFont(field_->font());
    painter.setPen(field_->palette().color(QPalette::Text));
    // Drawn into the same rectangle that QLineEdit would use, in the field's own text colour and
    // font, so only the ellipsis differs from a normal paint.
    painter.drawText(textRoom(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    return true;
}

} // namespace parlane
