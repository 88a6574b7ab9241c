#pragma once
// The item (character, word, sentence, line) of a text at an offset, as Qt's default text interface finds it, for
// assistive technology asking what lies at the caret. Qt 6.4's own answer for a word or a sentence never returns
// in two cases, holding the program's main thread for good: at the end of the text (or -1, which stands for it)
// when a word or sentence closes there, and at its start when no word begins there (a text that opens with a mark
// or a space). It looks back for where the item starts and then forward for where it ends, and in those cases the
// forward search starts outside the text, where it finds no next boundary and asks again for ever. Those questions
// are answered at once with no item (start and end -1), as Qt answers for the character at the end; every other is
// Qt's own answer.

#include <QAccessible>
#include <QString>
#include <QtGlobal>

namespace parlane {

// Whether this Qt's own answer loops as described. Seen on Qt 6.4.2, whose code for it is that of every Qt before;
// later versions were not read here. Past this line Qt answers every question itself, and the tests ask it there
// with a bound on the answer: a later Qt that still loops fails them, and belongs below the line.
inline constexpr bool kQtTextAtOffsetLoops = QT_VERSION < QT_VERSION_CHECK(6, 5, 0);

QString textAtOffset(const QAccessibleTextInterface& text, int offset, QAccessible::TextBoundaryType boundaryType,
                     int* startOffset, int* endOffset);

// The run of attributes at `offset` of a text of `length` characters that has none of its own: all of it, one run
// (nothing where there is no character). Qt's own line edit answers an empty run at each offset; Orca 43 joins the
// runs to find the words of the line it reads, and so read a field one character short ("te" for "teh").
void plainAttributeRun(int offset, int length, int* startOffset, int* endOffset);

} // namespace parlane
