#pragma once
// A fetch made ready to run on one record type: its SQL, what to bind, and what merging the rows it reads with a
// context's unsaved records needs. Its tests give the verdicts SQL gives, so a record in memory passes exactly
// when its row would; counts and scans compile their conditions and columns the same way.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/store/Entity.h"
#include "platform/store/FetchDescriptor.h"

namespace parlane::platform {

struct CompiledCondition {
    std::size_t field;
    Comparison comparison;
    const Value* value;
};

struct CompiledSort {
    std::size_t field;
    bool reverse;
};

struct FetchPlan {
    const FetchRequest* request = nullptr;
    bool makeRecords = false;
    std::vector<CompiledCondition> conditions;
    std::vector<std::size_t> textFields;
    std::vector<CompiledSort> sorts;
    const TextMatch* textMatch = nullptr;
    std::string sql;
    std::vector<Value> values; // bound in order

    // `columns`: the type's quoted field names, comma-separated; `unsavedRows`: the stored rows with unsaved edits
    // or deletes, which are read from memory instead.
    static FetchPlan make(const Entity& entity, const FetchRequest& request, bool makeRecords,
                          const std::string& columns, std::size_t unsavedRows);

    // The fetch's order over anything found with its `sortKeys` and `row`.
    template <class Candidate>
    bool before(const Candidate& a, const Candidate& b) const
    {
        for (std::size_t i = 0; i < sorts.size(); ++i) {
            int c = compareValues(a.sortKeys[i], b.sortKeys[i]);
            if (sorts[i].reverse)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        return a.row < b.row;
    }
    std::vector<Value> sortKeys(const std::vector<Value>& values) const;
    bool textHolds(const std::vector<Value>& values) const;

    static std::size_t resolveField(const Entity& entity, const std::string& name);
    // A condition that compares a text field with a number (or the other way round) is a mistake in the caller.
    static CompiledCondition compile(const Entity& entity, const Condition& condition);
    static const char* sqlOperator(Comparison comparison);
    static bool holdsAll(const std::vector<CompiledCondition>& conditions, const std::vector<Value>& values);
    // The query of a scan: every row's number and the fields; `indices` gets the fields' positions.
    static std::string scanSql(const Entity& entity, const std::vector<std::string>& fields,
                               std::vector<std::size_t>& indices);
};

} // namespace parlane::platform
