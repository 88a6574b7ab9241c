#include "kit/PlainTextArea.h"

#include "kit/AccessibleEvents.h"
#include "kit/Appearance.h"
#include "kit/FocusInView.h"
#include "kit/FocusRing.h"
#include "kit/InputStyle.h"
#include "kit/RunsAccessible.h"

#include <QAbstractTextDocumentLayout>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace parlane {

PlainTextArea::PlainTextArea(Mode mode, FontToken font, ColorToken color, double lineSpacing, QWidget* parent)
    : QTextEdit(parent), color_(color), lineSpacing_(lineSpacing)
{
    // Before the read-only state below is told, which makes the interface when a reader listens.
    readRunMarks(this);
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setFont(font.font());
    document()->setDefaultFont(font.font());
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    if (mode != Mode::editable) {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::ClickFocus);
    } else {
        setTabChangesFocus(true);
        FocusRing::attach(this, 0);
    }
    applySpacing();
    applyPalette();
    styleOwnMenus(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        heights_.clear();
        updateGeometry();
    });
    // The document lays itself out lazily (not at all while hidden), so a change of text is a change of height.
    connect(this, &QTextEdit::textChanged, this, [this] {
        heights_.clear();
        updateGeometry();
        if (setting_)
            return;
        text_ = toPlainText();
        emit edited(text_);
    });
}

void PlainTextArea::_q_ensureVisible(const QRectF& place)
{
    // The document's place is the viewport's: the area's own bars never move.
    FocusInView::revealPart(viewport(), place.toAlignedRect());
}

void PlainTextArea::setText(const QString& text)
{
    if (text == text_ && runs_.empty())
        return;
    // Read-only text that changes in part (a result streaming in) is told only what changed: set whole, its every
    // piece would be told as all of it gone and all of it come again, which floods a screen reader.
    const bool inPart = isReadOnly() && runs_.empty() && toPlainText() == text_;
    runs_.clear();
    runsAppearance_.reset();
    const QString was = std::exchange(text_, text);
    setting_ = true;
    if (inPart) {
        qsizetype same = 0;
        while (same < was.size() && same < text.size() && was[same] == text[same])
            ++same;
        if (same > 0 && was[same - 1].isHighSurrogate())
            --same;
        // The caret stays where it was, as a reader follows it: not carried along with each piece that comes. Qt
        // keeps a cursor's position on an insert at it, never its anchor, which would select all that came.
        const QTextCursor before = textCursor();
        const int position = std::min(before.position(), int(same));
        const int anchor = std::min(before.anchor(), int(same));
        // What comes takes the paragraph's format where it goes, its spacing with it.
        QTextCursor change(document());
        change.setPosition(int(same));
        change.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        // A caret before the change stays put, whatever Qt tells.
        std::optional<AccessibleEvents::StillCaret> still;
        if (std::max(before.position(), before.anchor()) <= same)
            still.emplace(this);
        change.insertText(text.mid(same));
        if (textCursor().position() != position || textCursor().anchor() != anchor) {
            QTextCursor caret = textCursor();
            caret.setPosition(anchor);
            caret.setPosition(position, QTextCursor::KeepAnchor);
            setTextCursor(caret);
        }
    } else {
        setPlainText(text);
        applySpacing();
    }
    setting_ = false;
}

void PlainTextArea::setRuns(const std::vector<Run>& runs)
{
    if (runsAppearance_ && runs == runs_)
        return;
    runs_ = runs;
    text_.clear();
    for (const Run& run : runs_)
        text_ += run.text;
    fillRuns();
    // The inserts carried the caret to the end: Tab would read the last line first.
    moveCursor(QTextCursor::Start);
}

void PlainTextArea::fillRuns()
{
    const Appearance appearance = StudioAppearance::of(this);
    runsAppearance_ = appearance;
    const bool was = setting_;
    setting_ = true;
    clear();
    QTextCursor cursor(document());
    for (const Run& run : runs_) {
        QTextCharFormat format;
        if (run.color)
            format.setForeground(run.color->resolve(appearance));
        format.setFontStrikeOut(run.struckOut);
        // insertText never reads markup: the run stays the characters it holds.
        cursor.insertText(run.text, format);
    }
    applySpacing();
    setting_ = was;
}

void PlainTextArea::setColor(ColorToken color)
{
    if (color == color_)
        return;
    color_ = color;
    applyPalette();
}

void PlainTextArea::setMinimumTextHeight(int height)
{
    minimumTextHeight_ = height;
    heights_.clear();
    updateGeometry();
}

void PlainTextArea::applySpacing()
{
    if (lineSpacing_ <= 0)
        return;
    const bool was = setting_;
    setting_ = true;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
    setting_ = was;
}

void PlainTextArea::applyPalette()
{
    const Appearance appearance = StudioAppearance::of(this);
    QPalette palette = this->palette();
    const QColor text = color_.resolve(appearance);
    bool same = palette.color(QPalette::Active, QPalette::Text) == text;
    same = same && palette.color(QPalette::Highlight) == StudioPalette::accent.resolve(appearance);
    if (same && palette.color(QPalette::Base) == Qt::transparent)
        return;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, text);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::PlaceholderText, StudioPalette::ink6.resolve(appearance));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Highlight, StudioPalette::accent.resolve(appearance));
    palette.setColor(QPalette::HighlightedText, StudioPalette::onAccent.resolve(appearance));
    setPalette(palette);
}

int PlainTextArea::heightForWidth(int width) const
{
    const auto known = heights_.find(width);
    if (known != heights_.end())
        return known->second;
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(std::max(1, width - 2 * frameWidth()));
    const int height = std::max(minimumTextHeight_, int(std::ceil(copy->size().height())) + 2 * frameWidth());
    heights_.emplace(width, height);
    return height;
}

QSize PlainTextArea::sizeHint() const
{
    const int width = 400;
    return {width, heightForWidth(width)};
}

QSize PlainTextArea::minimumSizeHint() const
{
    return {40, minimumTextHeight_};
}

void PlainTextArea::paintEvent(QPaintEvent* event)
{
    // The appearance can change between paints; the palette and the runs' colours follow it.
    applyPalette();
    if (runsAppearance_ && *runsAppearance_ != StudioAppearance::of(this)) {
        // The same characters in other colours: the caret and the selection stay, and nobody is told they moved.
        const int anchor = textCursor().anchor();
        const int position = textCursor().position();
        const AccessibleEvents::StillCaret still(this);
        const QSignalBlocker quiet(this);
        fillRuns();
        QTextCursor caret = textCursor();
        caret.setPosition(anchor);
        caret.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(caret);
    }
    QTextEdit::paintEvent(event);
}

void PlainTextArea::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

} // namespace parlane
