#pragma once
// The titles a list shows, top to bottom.

#include "kit/ListRows.h"

#include <QStringList>

namespace parlane::testing {

inline QStringList rowTitles(const ListRows& rows)
{
    QStringList titles;
    for (int i = 0; i < rows.rowCount(); ++i)
        titles << rows.source()->row(i).title;
    return titles;
}

} // namespace parlane::testing
