#pragma once
// What to fetch: conditions on fields (run in SQL and on unsaved records alike), an optional
// C++ filter for what SQL cannot say, a sort order and a limit. Without a sort the order is
// insertion order; rows that sort equal keep insertion order too.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/store/Entity.h"

namespace parlane::platform {

enum class Comparison { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
enum class SortOrder { forward, reverse };

struct Condition {
    std::string field;
    Comparison comparison;
    Value value; // NULL compares equal only to NULL (SQL "IS")
};

struct SortDescriptor {
    std::string field;
    SortOrder order = SortOrder::forward;
};

// A test of one stored text; runs inside SQLite's scan as well as on unsaved records.
using TextMatch = std::function<bool(std::string_view text)>;

// Holds when `matches` holds for at least one of the text fields (an absent field never matches).
struct TextCondition {
    std::vector<std::string> fields;
    std::shared_ptr<const TextMatch> matches;
};

// The type-free form the context runs.
struct FetchRequest {
    std::vector<Condition> conditions;
    std::optional<TextCondition> anyText;
    std::function<bool(const PersistentModel&)> filter;
    std::vector<SortDescriptor> sortBy;
    std::optional<std::int64_t> limit;
};

template <class M>
class FetchDescriptor {
public:
    // `field` is the stored field's name; `value` any type the field stores (its codec encodes it).
    template <class V>
    FetchDescriptor& where(std::string field, Comparison comparison, const V& value)
    {
        request_.conditions.push_back({std::move(field), comparison, encoded(value)});
        return *this;
    }

    // Fields that are absent (NULL).
    FetchDescriptor& whereAbsent(std::string field)
    {
        request_.conditions.push_back({std::move(field), Comparison::equal, Value{}});
        return *this;
    }

    // Records where one of the text `fields` satisfies `matches`. Unlike `filter` it runs while SQLite reads the
    // rows, so rows it turns away never become records.
    FetchDescriptor& whereAnyText(std::vector<std::string> fields, TextMatch matches)
    {
        request_.anyText = TextCondition{std::move(fields), std::make_shared<const TextMatch>(std::move(matches))};
        return *this;
    }

    // Runs after loading, so a fetch with a filter reads every row that the conditions let through.
    FetchDescriptor& filter(std::function<bool(const M&)> predicate)
    {
        request_.filter = [p = std::move(predicate)](const PersistentModel& o) { return p(static_cast<const M&>(o)); };
        return *this;
    }

    FetchDescriptor& sortBy(std::string field, SortOrder order = SortOrder::forward)
    {
        request_.sortBy.push_back({std::move(field), order});
        return *this;
    }

    FetchDescriptor& limit(std::int64_t count)
    {
        request_.limit = count;
        return *this;
    }

    const FetchRequest& request() const { return request_; }

private:
    // Literals need no spelling out: 3 is an integer field's value, "x" a text field's.
    template <class V>
    static Value encoded(const V& value)
    {
        if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>)
            return Codec<std::int64_t>::encode(static_cast<std::int64_t>(value));
        else if constexpr (std::is_convertible_v<const V&, std::string_view>)
            return Codec<std::string>::encode(std::string(std::string_view(value)));
        else
            return Codec<V>::encode(value);
    }

    FetchRequest request_;
};

} // namespace parlane::platform
