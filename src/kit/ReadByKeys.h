#pragma once
// Read-only text that the keys read where it stands in a pane: a stop of the Tab chain with the kit's ring, whose
// caret the arrows move (a screen reader reads the line it reaches) and the view follows; the paging keys, Space,
// Home and End page the scroll area round it as they would the area itself, Home and End taking the caret to the
// text's start and end. A click places the caret and moves no view.

class QTextEdit;

namespace parlane {

void readByKeys(QTextEdit* text);

} // namespace parlane
