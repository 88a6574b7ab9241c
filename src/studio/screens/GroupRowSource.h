#pragma once
// The list column of a screen whose pane shows every group: one row per group in order, titled with the
// group's raw value, its meta line under it, a dot, selected while it is the chosen one, at most two lines.

#include "kit/FunctionRowSource.h"

#include <functional>
#include <string>
#include <vector>

namespace parlane {

template <class Group>
FunctionRowSource* makeGroupRowSource(std::vector<Group> groups, std::function<std::string(Group)> meta,
                                      std::function<Group()> chosen, std::function<void(Group)> choose,
                                      QObject* parent)
{
    const auto count = static_cast<int>(groups.size());
    return new FunctionRowSource(
        {.count = [count] { return count; },
         .row =
             [groups, meta = std::move(meta), chosen = std::move(chosen)](int index) {
                 const Group group = groups.at(index);
                 ListRowData data;
                 data.title = QString::fromUtf8(toRaw(group).data(), static_cast<qsizetype>(toRaw(group).size()));
                 data.meta = QString::fromStdString(meta(group));
                 data.showsDot = true;
                 data.isSelected = group == chosen();
                 data.titleLineLimit = 2;
                 return data;
             },
         .activate = [groups, choose = std::move(choose)](int index) { choose(groups.at(index)); },
         .contextMenu = {}},
        parent);
}

} // namespace parlane
