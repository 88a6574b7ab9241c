#pragma once
// The Style editor's preview: "YOU SAY" (the draft's sample, editable) beside "YOU GET" (the runner's result:
// idle text, the growing output, the final text with the fall-back explained, or the failure), the run
// button and the marker that the shown result no longer matches the instructions. It keeps no state but whether a
// run was asked for or going: render() reads the screen's model and runner. The result is read by keys where it
// stands, and said when a run ends.

#include "model/Style.h"

#include <QWidget>

class QTimer;

namespace parlane {

class KitText;
class MetaText;
class PlainTextArea;
class StudioButton;
class StylesScreenModel;

class StylePreviewPane : public QWidget {
    Q_OBJECT
public:
    StylePreviewPane(StylesScreenModel& model, const Style& style, QWidget* parent = nullptr);

    void render();

    struct Parts {
        PlainTextArea* sample = nullptr;
        QWidget* result = nullptr;
        PlainTextArea* resultText = nullptr;
        MetaText* fellBack = nullptr;
        MetaText* hint = nullptr;
        MetaText* returnedCaption = nullptr;
        PlainTextArea* returned = nullptr;
        StudioButton* run = nullptr;
        MetaText* stale = nullptr;
    };
    const Parts& parts() const { return parts_; }

private:
    StylesScreenModel& model_;
    Style style_;
    Parts parts_;
    QWidget* returnedHolder_ = nullptr;
    // Whether the run shown last was still going: its end is said.
    bool wasRunning_ = false;
    // A run was asked for and nothing has been shown since.
    bool runAsked_ = false;
    // While a run streams, what it made so far is shown at most once a wait; a wait starts at each showing.
    QTimer* pieceWait_ = nullptr;

    void showPieces();
};

} // namespace parlane
