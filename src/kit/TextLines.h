#pragma once
// Lays plain text out in lines: wrapped at word boundaries within a width, limited to a number of lines
// with an ellipsis ending the last one. Shared by the kit's text widget and the painted list rows.

#include <QFont>
#include <QString>

#include <vector>

class QPainter;

namespace parlane {

struct TextLine {
    QString text;
    double width;
};

struct TextLines {
    std::vector<TextLine> lines;
    double lineHeight = 0;
    double lineSpacing = 0;

    // `lineLimit` 0: no limit. Without wrapping and without a limit the text is one line at its full width.
    static TextLines lay(const QString& text, const QFont& font, double width, bool wraps, int lineLimit,
                         double lineSpacing = 0);
    // The width of the widest word of `text` (the pieces between white space).
    static double widestWord(const QString& text, const QFont& font);
    double height() const { return lines.size() * lineHeight + (lines.size() - 1) * lineSpacing; }
    // Draws the lines from `topLeft` down, each aligned within `width`.
    void draw(QPainter& painter, QPointF topLeft, double width, Qt::Alignment alignment = Qt::AlignLeft) const;
};

} // namespace parlane
