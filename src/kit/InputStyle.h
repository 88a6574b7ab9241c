#pragma once
// Qt's own inputs (line edits, text edits) take their colours from a palette. This keeps that palette on the
// kit's tokens: before each paint it is set for the appearance the input draws in, so inputs follow a
// change of appearance like the painted controls do. The input gets no frame and a clear background, and the focus
// ring round itself until its box takes the ring (FocusRing::attach).

#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"

class QLineEdit;

class QWidget;

namespace parlane {

void styleInput(QWidget* input, FontToken font, ColorToken text, ColorToken placeholder = StudioPalette::ink6);

// The same for a dialog (an alert): its window, texts and buttons follow the appearance of its parent, and an
// alert's icon is the kit's symbol for it. Return and Enter press the focused button, the default button only
// when the focus is on none.
void styleDialog(QWidget* dialog);

// The same colours for a menu bar or a menu (its submenus too), without the dialog's font: Qt's menus otherwise
// keep the desktop's light palette in the dark appearance. A menu's edge is drawn in the kit's strongest line.
void styleMenu(QWidget* menu);

// Qt's own menu of a text widget (Undo … Select All, or Copy and Select All), made afresh at each right click,
// takes the same menu colours. A scroll area's menu is its viewport's child; styleInput does this too.
void styleOwnMenus(QWidget* text);

// A dialog button that destroys something: its text in the danger colour of the appearance it draws in.
void styleDestructiveButton(QWidget* button);

// A field nobody is editing shows the start of a text longer than itself (QLineEdit would show its end): after
// it is laid out, left, or given a text through setFieldText.
void keepStartInView(QLineEdit* field);
// Sets a field's text unless it holds it already, so typing keeps its cursor.
void setFieldText(QLineEdit* field, const QString& text);

} // namespace parlane
