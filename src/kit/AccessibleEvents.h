#pragma once
// What of Qt's accessibility events reaches assistive technology. Qt 6.4 tells the bus of every change to a widget's
// name, description, state, value or text whether the widget shows or not, so a screen built out of sight and then
// shown sends a change for each of its controls as it is made, and a screen reader told that much at once drops
// the rest (the announcement of where one is among it). A widget that does not show is read as it is when it shows:
// until then nothing about it is told, only its coming, going and showing. A text field's caret, moved as it takes the
// focus, is told once its focus is; its selection, dropped as it loses the focus, is not told. A table's rows coming
// and going, which Qt 6.4's bridge drops, are told beside it (TableChangesOnBus).

class QAccessibleEvent;
class QObject;

namespace parlane::AccessibleEvents {

// Puts the rule in front of the platform's bridge, once, for the whole program.
void install();

// Whether `event` is told to the bus. A focus it lets through is remembered, so asking twice of one event answers
// the same.
bool reachesReaders(const QAccessibleEvent* event);

// While one lives, the caret and the selection of `object` are not told: the program changes its text around them
// and moves neither. Qt tells a selection change at each insertion all the same, which a screen reader never drops,
// so a text that streams in piece by piece floods it.
class StillCaret {
public:
    explicit StillCaret(QObject* object);
    ~StillCaret();
    StillCaret(const StillCaret&) = delete;
    StillCaret& operator=(const StillCaret&) = delete;

private:
    QObject* previous_;
};

} // namespace parlane::AccessibleEvents
