/*
 * Paints the prompt over the field after QLineEdit has painted itself, and only while the field's
 * text is empty and no input method composition is pending. inputMethodEvent keeps the composing
 * flag that paintEvent reads. The prompt is placed inside the style's contents rectangle less the
 * text margins, drawn in the palette's placeholder colour, and elided at the right to fit.
 */
#include "kit/PromptLineEdit.h"

#include "kit/LineEditAccessible.h"

#include <QInputMethodEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace parlane {
namespace {

// The room QLineEdit keeps round its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

} // namespace

PromptLineEdit::PromptLineEdit(const QString& prompt, QWidget* parent) : QLineEdit(parent), prompt_(prompt)
{
    LineEditAccessible::install();
}

void PromptLineEdit::setPrompt(const QString& prompt)
{
    if (prompt == prompt_)
        return;
    prompt_ = prompt;
    update();
}

void PromptLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // A pre-edit string is shown while text() stays empty. Without this flag the prompt would be
    // painted under the characters being composed.
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void PromptLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment());
    // A horizontally centred field that has focus shows no prompt. Any other field shows it until
    // text is typed.
    if (prompt_.isEmpty() || !text().isEmpty() || composing_ || ((aligned & Qt::AlignHCenter) && hasFocus()))
        return;
    // Laid out as QLineEdit lays out its placeholder.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = std::max(metrics.boundingRect(prompt_).height(), metrics.height());
    int top = room.y() + (room.height() - lineHeight + 1) / 2;
    if (aligned & Qt::AlignBottom)
        top = room.y() + room.height() - lineHeight - kVerticalMargin;
    else if (aligned & Qt::AlignTop)
        top = room.y() + kVerticalMargin;
    // kHorizontalMargin is taken off both sides, so the elided width is the room's width less 4.
    const QRect line(room.x() + kHorizontalMargin, top, room.width() - 2 * kHorizontalMargin, lineHeight);
    QPainter painter(this);
    painter.setClipRect(room);
    painter.setPen(palette().placeholderText().color());
    painter.drawText(line, aligned, metrics.elidedText(prompt_, Qt::ElideRight, line.width()));
}

} // namespace parlane
