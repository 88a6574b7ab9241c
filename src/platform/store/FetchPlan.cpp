/*
 * Compiles a FetchRequest into one SELECT with its bound values, plus resolved conditions, sort
 * keys and a text test that can be run again on rows held in memory. make resolves each field name
 * to its index in the entity and checks value kinds. It selects only _row and the sort columns, or
 * every table column when records are to be built. holds gives the same verdicts as SQL's IS and
 * comparison operators, so rows from memory and rows from SQLite agree. The plan and its compiled
 * conditions point into the request, so the request must outlive them.
 */
#include "platform/store/FetchPlan.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "platform/store/StoreConnection.h"

namespace parlane::platform {

namespace {

using Row = std::vector<Value>;

// The same verdict SQL gives: NULL is equal only to NULL and is neither less nor greater than anything.
bool holds(const CompiledCondition& condition, const Row& values)
{
    // A row holds one value per entity field, indexed by field position.
    const Value& left = values[condition.field];
    const Value& right = *condition.value;
    const bool leftNull = std::holds_alternative<std::monostate>(left);
    const bool rightNull = std::holds_alternative<std::monostate>(right);
    if (condition.comparison == Comparison::equal || condition.comparison == Comparison::notEqual) {
        // NULL IS NULL is true and NULL IS 5 is false, so notEqual against NULL means the field is
        // set.
        const bool same = (leftNull || rightNull) ? leftNull == rightNull : compareValues(left, right) == 0;
        return same == (condition.comparison == Comparison::equal);
    }
    // An ordering with NULL on either side never holds, so such rows drop out of less and greater
    // tests.
    if (leftNull || rightNull)
        return false;
    const int c = compareValues(left, right);
    switch (condition.comparison) {
    case Comparison::less: return c < 0;
    case Comparison::lessOrEqual: return c <= 0;
    case Comparison::greater: return c > 0;
    case Comparison::greaterOrEqual: return c >= 0;
    default: return false;
    }
}

} // namespace

FetchPlan FetchPlan::make(const Entity& entity, const FetchRequest& request, bool makeRecords,
                          const std::string& tableColumns, std::size_t unsavedRows)
{
    FetchPlan p;
    p.request = &request;
    // A filter runs on built records, so it forces every column to be read.
    p.makeRecords = makeRecords || request.filter;

    std::string columns = "_row";
    for (const SortDescriptor& sort : request.sortBy) {
        // Sort fields are resolved first, so an unknown one throws before any SQL is built.
        p.sorts.push_back({resolveField(entity, sort.field), sort.order == SortOrder::reverse});
        // Without records, the sort columns are selected so that sortKeys has values; with
        // records, tableColumns already carries them.
        if (!p.makeRecords)
            columns += ", " + quotedName(sort.field);
    }
    if (p.makeRecords)
        columns += ", " + tableColumns;
    p.sql = "SELECT " + columns + " FROM " + quotedName(entity.name);
    for (const Condition& condition : request.conditions) {
        p.conditions.push_back(compile(entity, condition));
        // The first condition opens WHERE and later ones join with AND: conditions on a (equal)
        // and b (less) give " WHERE a IS ? AND b < ?", with the names as quotedName writes them.
        p.sql += (p.conditions.size() == 1 ? " WHERE " : " AND ") + quotedName(condition.field) +
            sqlOperator(condition.comparison);
        // Values are kept in placeholder order; the LIMIT value, when present, comes last.
        p.values.push_back(condition.value);
    }
    p.textMatch = request.anyText ? request.anyText->matches.get() : nullptr;
    if (p.textMatch) {
        std::string any;
        for (const std::string& name : request.anyText->fields) {
            const std::size_t field = resolveField(entity, name);
            if (entity.fields[field].type != ColumnType::text)
                throw std::logic_error(fmt::format("{}.{} is no text field", entity.name, name));
            p.textFields.push_back(field);
            // Each text field becomes one call of the SQL function, and the calls are joined with
            // OR.
            any += (any.empty() ? "" : " OR ") + ("parlane_text_match(" + quotedName(name) + ")");
        }
        // An empty field list gives "(0)", which matches no row, just as textHolds finds no match
        // over no fields.
        p.sql += (p.conditions.empty() ? " WHERE (" : " AND (") + (any.empty() ? std::string("0") : any) + ")";
    }
    p.sql += " ORDER BY ";
    for (const SortDescriptor& sort : request.sortBy)
        p.sql += quotedName(sort.field) + (sort.order == SortOrder::reverse ? " DESC, " : ", ");
    // _row comes last, so rows that sort equal, or an unsorted fetch, keep insertion order.
    p.sql += "_row";
    // Rows with unsaved edits or deletes are read from memory instead; fetch enough to make up for them.
    if (request.limit && !request.filter) {
        p.sql += " LIMIT ?";
        // A limit of 10 with 3 unsaved rows asks SQLite for 13; with a filter no LIMIT is sent,
        // because the filter may still reject rows after loading.
        p.values.emplace_back(static_cast<std::int64_t>(*request.limit + unsavedRows));
    }
    return p;
}

Row FetchPlan::sortKeys(const Row& values) const
{
    Row keys;
    keys.reserve(sorts.size());
    // Keys come in the sort descriptors' order, each taken at the index of its sort field.
    for (const CompiledSort& sort : sorts)
        keys.push_back(values[sort.field]);
    return keys;
}

bool FetchPlan::textHolds(const Row& values) const
{
    if (!textMatch)
        return true;
    return std::any_of(textFields.begin(), textFields.end(), [&](std::size_t field) {
        // NULL or non-text values never match, so an absent field cannot satisfy the test.
        const auto* text = std::get_if<std::string>(&values[field]);
        return text && (*textMatch)(*text);
    });
}

std::size_t FetchPlan::resolveField(const Entity& entity, const std::string& name)
{
    const int index = entity.fieldIndex(name);
    if (index < 0)
        throw std::logic_error(fmt::format("{} has no stored field \"{}\"", entity.name, name));
    return static_cast<std::size_t>(index);
}

CompiledCondition FetchPlan::compile(const Entity& entity, const Condition& condition)
{
    const std::size_t field = resolveField(entity, condition.field);
    // A NULL value may be compared with any field; text only with text fields, and numbers only
    // with fields that are not text, so "x" against an integer field throws.
    const bool isText = std::holds_alternative<std::string>(condition.value);
    const bool isNumber = !isText && !std::holds_alternative<std::monostate>(condition.value);
    const bool textField = entity.fields[field].type == ColumnType::text;
    if ((isText && !textField) || (isNumber && textField))
        throw std::logic_error(
            fmt::format("{}.{} is compared with a value of another kind", entity.name, condition.field));
    // The condition keeps a pointer to the request's value rather than a copy.
    return {field, condition.comparison, &condition.value};
}

const char* FetchPlan::sqlOperator(Comparison comparison)
{
    switch (comparison) {
    case Comparison::equal: return " IS ?";
    case Comparison::notEqual: return " IS NOT ?";
    case Comparison::less: return " < ?";
    case Comparison::lessOrEqual: return " <= ?";
    case Comparison::greater: return " > ?";
    case Comparison::greaterOrEqual: return " >= ?";
    }
    // Reached only for a value outside the enum's cases.
    return " IS ?";
}

std::string FetchPlan::scanSql(const Entity& entity, const std::vector<std::string>& fields,
                               std::vector<std::size_t>& indices)
{
    std::string sql = "SELECT _row";
    for (const std::string& field : fields) {
        // Field indices are appended to the caller's vector in the order of `fields`, matching the
        // selected columns after _row.
        indices.push_back(resolveField(entity, field));
        sql += ", " + quotedName(field);
    }
    return sql + " FROM " + quotedName(entity.name);
}

bool FetchPlan::holdsAll(const std::vector<CompiledCondition>& conditions, const Row& values)
{
    // An empty condition list holds for every row.
    return std::all_of(conditions.begin(), conditions.end(), [&](const auto& c) { return holds(c, values); });
}

} // namespace parlane::platform
