#pragma once
// What a screen's list of groups shows: each group's title and meta line, checking on the way what every group
// row shows alike (a dot, titles on up to two lines, the first group selected).
#include "kit/ListRows.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace parlane::testing {

struct GroupRowsSeen {
    QStringList titles;
    QStringList metas;
};

inline GroupRowsSeen groupRowsSeen(const ListRows& rows)
{
    GroupRowsSeen seen;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const auto data = rows.source()->row(i);
        seen.titles << data.title;
        seen.metas << data.meta;
        EXPECT_TRUE(data.showsDot) << i;
        EXPECT_EQ(data.titleLineLimit, 2) << i;
        EXPECT_EQ(data.isSelected, i == 0) << i;
    }
    return seen;
}

} // namespace parlane::testing
