#pragma once
// The item (character, word, sentence, line) of a text before, at or after an offset, as assistive technology asks
// for it. Qt 6.4's bus bridge hands AT-SPI's word-start and word-end questions to the text interface as one word
// question (and the sentence and line ones alike), adding nothing; screen readers ask the start forms only (Orca 43
// asks nothing else). So a word is answered as AT-SPI's word start defines it: from a word's start up to the next
// word's start, the spaces and marks after it included ("Call " of "Call the plumber."); what stands before the
// first word is an item of its own, and the last runs to the end of the text. A sentence likewise runs from its start
// to the next one's, its spaces included. Qt's own answer takes a word without its space and the space as a word of
// its own, and a reader moving word by word hears nothing or one letter; and for a word or sentence at either end of
// a text it never returns at all. Characters and lines are Qt's own answers, which AT-SPI's are (a line holds its
// break). Where there is no such item (an empty text, an offset outside it, nothing before the first item or after
// the last) the answer is empty, from -1 to -1, as Qt answers.

#include <QAccessible>
#include <QString>

namespace parlane {

enum class TextItem { before, at, after };

// `offset` -1 stands for the end of the text, -2 for the caret.
QString textItem(const QAccessibleTextInterface& text, TextItem which, int offset,
                 QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset);

// The run of attributes at `offset` of a text of `length` characters that has none of its own: all of it, one run
// (nothing where there is no character). Qt's own line edit answers an empty run at each offset; Orca 43 joins the
// runs to find the words of the line it reads, and so read a field one character short ("te" for "teh").
void plainAttributeRun(int offset, int length, int* startOffset, int* endOffset);

} // namespace parlane
