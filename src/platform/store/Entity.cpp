/*
 * Orders SQLite values and turns them back into member types for the codecs. Each decoder reads a
 * value of the wrong kind as the type's empty value, and numbers convert between integer and real.
 * Time points go through the integer codec as nanoseconds; string lists go through JSON text.
 */
#include "platform/store/Entity.h"

#include <nlohmann/json.hpp>

namespace parlane::platform {

namespace {

// Integers and reals share rank 1, so they compare by numeric value; NULL (0) sorts before them
// and text (2) after.
int rank(const Value& v)
{
    if (std::holds_alternative<std::monostate>(v))
        return 0;
    if (std::holds_alternative<std::string>(v))
        return 2;
    return 1;
}

template <class T>
const T* as(const Value& v)
{
    return std::get_if<T>(&v);
}

} // namespace

int compareValues(const Value& a, const Value& b)
{
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 0)
        return 0;
    if (ra == 2) {
        // std::string::compare orders bytewise, as BINARY collation does; the result is reduced to
        // -1, 0 or 1.
        const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const auto* ia = as<std::int64_t>(a);
    const auto* ib = as<std::int64_t>(b);
    if (ia && ib)
        return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    // Mixed kinds compare as doubles: integer 3 against 2.5 becomes 3.0 > 2.5, giving 1.
    const double da = ia ? static_cast<double>(*ia) : std::get<double>(a);
    const double db = ib ? static_cast<double>(*ib) : std::get<double>(b);
    return da < db ? -1 : (da > db ? 1 : 0);
}

int Entity::fieldIndex(std::string_view fieldName) const
{
    // Linear search; the first field with that name wins.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == fieldName)
            return static_cast<int>(i);
    return -1;
}

bool Codec<bool>::decode(const Value& v)
{
    // A real is cut to an integer first, so 0.5 reads as false and 1.5 as true.
    return Codec<std::int64_t>::decode(v) != 0;
}

std::int64_t Codec<std::int64_t>::decode(const Value& v)
{
    if (auto i = as<std::int64_t>(v))
        return *i;
    // The cast drops the fraction, toward zero: 2.9 gives 2, -2.9 gives -2.
    if (auto d = as<double>(v))
        return static_cast<std::int64_t>(*d);
    return 0;
}

double Codec<double>::decode(const Value& v)
{
    if (auto d = as<double>(v))
        return *d;
    if (auto i = as<std::int64_t>(v))
        return static_cast<double>(*i);
    // NaN here matches Codec<double>::encode, which writes NaN as NULL.
    return std::nan("");
}

std::string Codec<std::string>::decode(const Value& v)
{
    if (auto s = as<std::string>(v))
        return *s;
    return {};
}

Value Codec<std::chrono::system_clock::time_point>::encode(std::chrono::system_clock::time_point v)
{
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(v.time_since_epoch()).count());
}

std::chrono::system_clock::time_point Codec<std::chrono::system_clock::time_point>::decode(const Value& v)
{
    using namespace std::chrono;
    // duration_cast drops nanoseconds the clock's duration cannot hold.
    return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(Codec<std::int64_t>::decode(v))));
}

Uuid Codec<Uuid>::decode(const Value& v)
{
    // Text that Uuid::fromString cannot read decodes as a default Uuid.
    if (auto s = as<std::string>(v))
        return Uuid::fromString(*s).value_or(Uuid{});
    return {};
}

std::filesystem::path Codec<std::filesystem::path>::decode(const Value& v)
{
    return Codec<std::string>::decode(v);
}

Value Codec<std::vector<std::string>>::encode(const std::vector<std::string>& v)
{
    // Writes compact JSON, such as ["a","b"]; the replace handler swaps invalid UTF-8 for U+FFFD
    // instead of throwing.
    return nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> Codec<std::vector<std::string>>::decode(const Value& v)
{
    const auto* s = as<std::string>(v);
    if (!s)
        return {};
    // With exceptions off, bad JSON yields a discarded value, which is not an array, so the list
    // comes back empty; items that are not strings are skipped.
    const auto json = nlohmann::json::parse(*s, nullptr, false);
    std::vector<std::string> out;
    if (!json.is_array())
        return out;
    for (const auto& item : json)
        if (item.is_string())
            out.push_back(item.get<std::string>());
    return out;
}

} // namespace parlane::platform
