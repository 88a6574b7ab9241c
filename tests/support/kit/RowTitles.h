#pragma once
// The titles a list shows, top to bottom, and what a screen reader hears of the list and its rows.

#include "kit/ListRows.h"

#include <QAccessible>
#include <QStringList>

namespace parlane::testing {

inline QStringList rowTitles(const ListRows& rows)
{
    QStringList titles;
    for (int i = 0; i < rows.rowCount(); ++i)
        titles << rows.source()->row(i).title;
    return titles;
}

// The list's name, then each row's, as its accessible interface gives them.
inline QStringList accessibleNames(ListRows& rows)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&rows);
    QStringList names{list->text(QAccessible::Name)};
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace parlane::testing
