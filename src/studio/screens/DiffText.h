#pragma once
// The word diff of a take: its runs as one selectable text (removed words struck through in the danger colour,
// inserted ones in the success colour, a blank between runs) over the "REMOVED" and "ADDED" legend. A screen reader
// hears "removed" and "added" round those runs, which a colour alone never tells it. The runs come in already
// computed; this widget only lays them out, as plain text.

#include "dictation/TranscriptDiff.h"
#include "kit/PlainTextArea.h"

#include <QWidget>

#include <vector>

namespace parlane {

class DiffText : public QWidget {
    Q_OBJECT
public:
    explicit DiffText(QWidget* parent = nullptr);

    // Shows the runs; none shows "Nothing was transcribed.".
    void setSegments(const std::vector<TranscriptDiff::Segment>& segments);
    // The text runs for the segments, blanks included.
    static std::vector<PlainTextArea::Run> runs(const std::vector<TranscriptDiff::Segment>& segments);

    PlainTextArea* text() const { return text_; }
    QWidget* legend() const { return legend_; }

private:
    PlainTextArea* text_;
    QWidget* legend_;
};

} // namespace parlane
