#pragma once
// What the kit's painted controls say to assistive technology beyond what Qt gives every widget: the role of a
// plain widget that stands for a button or a group, the press a button made of a plain widget answers, and the
// name a control takes from a caption or a row title that the kit paints beside it. Names and descriptions are
// the widget's own (setAccessibleName/Description), so Qt tells the bus when they change; set through setName and
// setDescription, so that it does only when they do.

#include <QAccessible>
#include <QString>

#include <functional>

class QWidget;

namespace parlane {

class KitText;

namespace KitAccessible {

// `widget`, a plain QWidget that paints a control, is a `role` to assistive technology (Qt makes it a "client").
// The kit's face reads the role when asked, so a role set again changes it in place. Set first, as the widget is
// made: Qt makes a widget's interface at the first thing said about it (a name, a label's text, its showing),
// whether or not assistive technology listens, and keeps it; a parent given says nothing.
void setRole(QWidget* widget, QAccessible::Role role);
// `widget` is a button whose press (by the keys, the pointer or assistive technology) runs `press`; set first too.
void setPress(QWidget* widget, std::function<void()> press);

// Qt 6.4 tells the bus of every name or description set, changed or not, and a screen reader told too much at once
// drops the rest (an announcement among it): these set `widget`'s own only when it differs.
void setName(QWidget* widget, const QString& name);
void setDescription(QWidget* widget, const QString& description);

// A caption as a voice should read it: the kit paints captions in capitals ("WHAT IT HEARS"), which speech would
// spell out word by word ("I T"), so it reads in sentence case ("What it hears").
QString spoken(const QString& caption);

// `control` takes its name from `text` (a caption or a row's title, in sentence case when it is all capitals),
// now and whenever that text changes. A combo box, which Qt names by its value, is labelled by it instead, with
// its value after it ("Engine, App default"), following both (the value as currentTextChanged tells it).
void nameBy(QWidget* control, KitText* text);
// `control` takes its description from `text`, now and whenever that text changes.
void describeBy(QWidget* control, KitText* text);

// Joins texts that are read one after another into one description: each ends with a full stop unless it ends
// with a mark of its own, and empty ones are left out.
QString sentences(const QStringList& texts);

} // namespace KitAccessible
} // namespace parlane
