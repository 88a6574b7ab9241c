#pragma once
// The item (character, word, sentence, line) of a text before, at or after an offset, as assistive technology asks
// for it, by each of AT-SPI's boundaries. A start form's item runs from one item's start to the next one's: a word
// holds the spaces and marks after it ("Call " of "Call the plumber."), a sentence the spaces after it, a line its
// break. An end form's runs from one item's end to the next one's: a word holds the spaces and marks before it
// (" the"), a sentence the spaces before it, a line the break before it. What stands before the first item's start
// (after the last one's end) is an item of its own, and the last runs to the end of the text (the first from its
// start). Qt's own answer takes a word without its space and the space as a word of its own, and a reader moving word
// by word hears nothing or one letter; and for a word or sentence at either end of a text it never returns at all.
// Characters, lines and paragraphs are the text's own answers, which AT-SPI's start forms are (a line holds its
// break). Where there is no such item (an empty text, an offset outside it, nothing before the first item or after
// the last) the answer is empty, from -1 to -1, as Qt answers.
//
// Qt 6.4's bus bridge hands AT-SPI's word-start and word-end questions to a text interface as one word question (and
// the sentence and line ones alike), adding nothing: a text interface answers the start forms (screen readers ask
// those; Orca 43 nothing else), and the bus relay answers the end forms (BusRelay.h).

#include "platform/accessibility_bus/TextBoundary.h"

#include <QAccessible>
#include <QString>

namespace parlane::platform {

// As the text interface `text` answers the toolkit from its own textBeforeOffset, textAtOffset or textAfterOffset:
// Qt's word and sentence are AT-SPI's start forms, the rest Qt's base answer. `offset` -1 stands for the end of the
// text, -2 for the caret.
QString textItem(const QAccessibleTextInterface& text, TextItem which, int offset,
                 QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset);

// As AT-SPI asks it, of any text: the end forms' lines are made of the lines the text answers.
QString textItem(const QAccessibleTextInterface& text, TextItem which, int offset, TextBoundary boundary,
                 int* startOffset, int* endOffset);

// The run of attributes at `offset` of a text of `length` characters that has none of its own: all of it, one run
// (nothing where there is no character). Qt's own line edit answers an empty run at each offset; Orca 43 joins the
// runs to find the words of the line it reads, and so read a field one character short ("te" for "teh").
void plainAttributeRun(int offset, int length, int* startOffset, int* endOffset);

} // namespace parlane::platform
