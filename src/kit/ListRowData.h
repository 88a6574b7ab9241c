#pragma once
// What a list row shows: its title (with badges, then muted badges, after it), the meta line under it, the dot, whether it is
// selected, and how many lines the title may take.

#include <QString>
#include <QStringList>

#include <optional>

namespace parlane {

struct ListRowData {
    QString title;
    QStringList badges;
    QString meta;
    bool showsDot = false;
    bool isSelected = false;
    int titleLineLimit = 1;
    // Lines the meta may wrap onto when it does not fit on one.
    int metaLineLimit = 1;
    // Grey badges, after the others.
    QStringList mutedBadges = {};
    // A pair row: the title, an arrow in the accent's text colour, then this; one line.
    std::optional<QString> pairTarget = std::nullopt;
    // Said after the meta, not shown: a state the row shows by the word its neighbours have and it lacks (an
    // installed model among ones "not installed"), which one row heard alone does not tell.
    QString spokenState = {};

    bool operator==(const ListRowData&) const = default;
};

} // namespace parlane
