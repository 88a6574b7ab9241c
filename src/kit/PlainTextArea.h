#pragma once
// Multi-line plain text, editable or only selectable, as tall as its text at the width it gets (never less
// than its minimum height); it never scrolls itself, so the wheel goes on to the pane. Markup shows as
// characters. Setting the text it already holds does nothing, so typing keeps the cursor. Text set anew puts the
// caret at the start, where a reader entering the field begins; the focus leaving and coming back leaves it where it was.

#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"

#include <QTextEdit>

#include <map>
#include <optional>
#include <vector>

namespace parlane {

class PlainTextArea : public QTextEdit {
    Q_OBJECT
public:
    // `selectableReadingRuns` is selectable, and a screen reader hears the words round its runs (RunsAccessible.h).
    // A screen reader reads every area through RunsAccessible, word by word as it asks (TextAtOffset.h).
    // The mode is known as the area is made: Qt makes the area's interface then, while a reader listens.
    enum class Mode { editable, selectable, selectableReadingRuns };

    // A piece of plain text in its own colour (the area's when none), perhaps struck through. A screen reader reads
    // the words `readBefore` and `readAfter` round it where the area reads them (RunsAccessible.h); never painted.
    struct Run {
        QString text;
        std::optional<ColorToken> color = std::nullopt;
        bool struckOut = false;
        QString readBefore{};
        QString readAfter{};
        bool operator==(const Run&) const = default;
    };

    PlainTextArea(Mode mode, FontToken font, ColorToken color, double lineSpacing, QWidget* parent = nullptr);

    // The text as last set or typed.
    QString text() const { return text_; }
    void setText(const QString& text);
    // The text as runs, each inserted as plain text with its own character format; the colours follow the
    // appearance. The same runs again do nothing; other runs put the caret at the start, where reading begins.
    void setRuns(const std::vector<Run>& runs);
    // The runs as last set; none when the text was set or typed.
    const std::vector<Run>& runs() const { return runs_; }
    ColorToken color() const { return color_; }
    void setColor(ColorToken color);
    void setMinimumTextHeight(int height);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Qt's accessible interface for a text edit scrolls a substring into view (a screen reader reading on) by calling
    // this, by name, with the substring's place in the document. The area never scrolls itself, so the scroll areas
    // round it show the place. Were a Qt to call it no more, nothing would scroll: it changes nothing else.
    Q_INVOKABLE void _q_ensureVisible(const QRectF& place);

signals:
    // The user changed the text.
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void applySpacing();
    void applyPalette();
    void fillRuns();

    QString text_;
    ColorToken color_;
    std::vector<Run> runs_;
    std::optional<Appearance> runsAppearance_;
    double lineSpacing_;
    int minimumTextHeight_ = 0;
    bool setting_ = false;
    mutable std::map<int, int> heights_;
};

} // namespace parlane
