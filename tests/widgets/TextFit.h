#pragma once
// Whether the texts a window shows fit where they are drawn: every visible label, button, line edit, kit text and
// painted list row under a root, measured with the font it is drawn in against the room it has. A text is cut
// when part of it is not drawn (too narrow, too short for its wrapped lines, pushed past an ancestor's edge);
// it is elided when it ends in an ellipsis the widget added because it was limited to its lines. A line edit of
// its natural width or more may scroll a text longer than itself.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace parlane::testing {

struct TextFit {
    enum class Kind { label, button, field, text, rowTitle, rowMeta, other };
    Kind kind;
    QString text;
    // Where it is (the class and object names from the window down) and by how much it misses.
    QString detail;
    // Cut (a fault) or elided (a fault unless the widget is meant to shorten its text).
    bool elided = false;
};

// The texts under `root` that do not show in full; empty when everything fits.
std::vector<TextFit> unfitTexts(QWidget* root);

// One line per entry, for failure messages.
QString describe(const std::vector<TextFit>& entries);

} // namespace parlane::testing
