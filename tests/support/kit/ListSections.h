#pragma once
// A list of two sections of `count` rows each in a list column (as Models and Acknowledgements have), with no key
// handler of its own: a row's activation chooses it. With `labels`, each section sits under its label.

#include "kit/FunctionRowSource.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/SectionLabel.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace parlane::testing {

struct Sections {
    Sections(ListColumn* column, int count, std::optional<std::pair<int, int>> initial = std::nullopt,
             const QStringList& labels = {})
        : chosen(initial)
    {
        for (int section = 0; section < 2; ++section) {
            auto* source = new FunctionRowSource(
                {[count] { return count; },
                 [this, section](int i) {
                     return ListRowData{QStringLiteral("Model %1.%2").arg(section).arg(i), {}, "META", false,
                                        chosen == std::pair{section, i}};
                 },
                 [this, section, count](int i) {
                     chosen = std::pair{section, i};
                     for (FunctionRowSource* each : sources)
                         each->notifyChanged(0, count);
                 },
                 {}},
                column);
            sources.push_back(source);
            if (section < labels.size())
                column->addContent(new SectionLabel(labels[section]));
            rows.push_back(new ListRows(source));
            column->addContent(rows.back());
        }
    }

    std::optional<std::pair<int, int>> chosen; // section, row
    std::vector<FunctionRowSource*> sources;
    std::vector<ListRows*> rows;
};

} // namespace parlane::testing
