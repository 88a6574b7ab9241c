#pragma once
// How a record type maps onto a table: its stored fields, in declaration order, each with a codec
// between the C++ member and one SQLite value.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/base/Uuid.h"

namespace parlane::platform {

class PersistentModel;

// One SQLite value: NULL, INTEGER, REAL or TEXT.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

enum class ColumnType { integer, real, text };

// Orders values as SQLite does with the BINARY collation: NULL < numbers < text.
int compareValues(const Value& a, const Value& b);

// Codec<T>: `type`, `encode(const T&) -> Value`, `decode(const Value&) -> T`. Decoding is lenient:
// a value of an unexpected kind reads as the type's empty value rather than failing the fetch.
template <class T>
struct Codec;

template <>
struct Codec<bool> {
    static constexpr ColumnType type = ColumnType::integer;
    static Value encode(bool v) { return std::int64_t{v ? 1 : 0}; }
    static bool decode(const Value& v);
};

template <>
struct Codec<std::int64_t> {
    static constexpr ColumnType type = ColumnType::integer;
    static Value encode(std::int64_t v) { return v; }
    static std::int64_t decode(const Value& v);
};

// SQLite stores NaN as NULL, so NULL reads back as NaN: a NaN written is a NaN read.
template <>
struct Codec<double> {
    static constexpr ColumnType type = ColumnType::real;
    static Value encode(double v) { return std::isnan(v) ? Value{} : Value{v}; }
    static double decode(const Value& v);
};

template <>
struct Codec<std::string> {
    static constexpr ColumnType type = ColumnType::text;
    static Value encode(const std::string& v) { return v; }
    static std::string decode(const Value& v);
};

// Nanoseconds since the epoch: exact, so days can be looked up by equality.
template <>
struct Codec<std::chrono::system_clock::time_point> {
    static constexpr ColumnType type = ColumnType::integer;
    static Value encode(std::chrono::system_clock::time_point v);
    static std::chrono::system_clock::time_point decode(const Value& v);
};

template <>
struct Codec<Uuid> {
    static constexpr ColumnType type = ColumnType::text;
    static Value encode(const Uuid& v) { return v.toString(); }
    static Uuid decode(const Value& v);
};

template <>
struct Codec<std::filesystem::path> {
    static constexpr ColumnType type = ColumnType::text;
    static Value encode(const std::filesystem::path& v) { return v.string(); }
    static std::filesystem::path decode(const Value& v);
};

// A JSON array of strings; the empty list stays distinct from an absent one.
template <>
struct Codec<std::vector<std::string>> {
    static constexpr ColumnType type = ColumnType::text;
    static Value encode(const std::vector<std::string>& v);
    static std::vector<std::string> decode(const Value& v);
};

// Absent is NULL.
template <class T>
struct Codec<std::optional<T>> {
    static constexpr ColumnType type = Codec<T>::type;
    static Value encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Value{}; }
    static std::optional<T> decode(const Value& v)
    {
        if (std::holds_alternative<std::monostate>(v))
            return std::nullopt;
        return Codec<T>::decode(v);
    }
};

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

struct Field {
    std::string name;
    ColumnType type;
    bool optional;
    std::function<Value(const PersistentModel&)> get;
    // Sets the member without recording a change (loading, rollback).
    std::function<void(PersistentModel&, const Value&)> set;
};

// A record type's table. Made once per type by `EntityBuilder` and compared by address.
struct Entity {
    std::string name;
    std::vector<Field> fields;
    std::vector<std::string> indexedFields;
    std::function<std::shared_ptr<PersistentModel>()> makeBlank;

    // The field's position, or -1.
    int fieldIndex(std::string_view fieldName) const;
};

// Used inside a record's static `entity()`, where its private members are reachable:
//   EntityBuilder<UsageDay>("UsageDay", [] { return std::shared_ptr<UsageDay>(new UsageDay); })
//       .field("dayStart", &UsageDay::dayStart_).index("dayStart").build();
template <class M>
class EntityBuilder {
public:
    EntityBuilder(std::string name, std::function<std::shared_ptr<M>()> makeBlank)
    {
        entity_.name = std::move(name);
        entity_.makeBlank = [make = std::move(makeBlank)]() -> std::shared_ptr<PersistentModel> { return make(); };
    }

    template <class V>
    EntityBuilder& field(std::string name, V M::*member)
    {
        entity_.fields.push_back(
            Field{std::move(name), Codec<V>::type, IsOptional<V>::value,
                  [member](const PersistentModel& o) { return Codec<V>::encode(static_cast<const M&>(o).*member); },
                  [member](PersistentModel& o, const Value& v) { static_cast<M&>(o).*member = Codec<V>::decode(v); }});
        return *this;
    }

    // An index speeds up filters and sorts on the field; it changes no result.
    EntityBuilder& index(std::string fieldName)
    {
        entity_.indexedFields.push_back(std::move(fieldName));
        return *this;
    }

    Entity build() { return std::move(entity_); }

private:
    Entity entity_;
};

} // namespace parlane::platform
