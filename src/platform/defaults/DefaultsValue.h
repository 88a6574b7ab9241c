#pragma once
// A property-list value: Boolean, integer, double, string, data, date, array or dictionary.
// Dates are stored to the whole second (the XML property-list form has no fractions).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parlane::platform {

class DefaultsValue;
using DefaultsData = std::vector<std::uint8_t>;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue>;
using DefaultsDate = std::chrono::system_clock::time_point;

class DefaultsValue {
public:
    using Storage = std::variant<bool, std::int64_t, double, std::string, DefaultsData, DefaultsDate, DefaultsArray,
                                 DefaultsDictionary>;

    DefaultsValue() : storage_(false) {}
    DefaultsValue(bool v) : storage_(v) {}
    DefaultsValue(int v) : storage_(std::int64_t(v)) {}
    DefaultsValue(std::int64_t v) : storage_(v) {}
    DefaultsValue(double v) : storage_(v) {}
    DefaultsValue(const char* v) : storage_(std::string(v)) {}
    DefaultsValue(std::string v) : storage_(std::move(v)) {}
    DefaultsValue(DefaultsData v) : storage_(std::move(v)) {}
    DefaultsValue(DefaultsDate v) : storage_(v) {}
    DefaultsValue(DefaultsArray v) : storage_(std::move(v)) {}
    DefaultsValue(DefaultsDictionary v) : storage_(std::move(v)) {}

    const Storage& storage() const { return storage_; }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(storage_);
    }
    template <typename T>
    const T* get() const
    {
        return std::get_if<T>(&storage_);
    }

    // Boolean reading of a Boolean, a number, or a string ("YES"/"true"/a non-zero number); nothing otherwise.
    std::optional<bool> asBool() const;
    // Integer of an integer, a double (truncated), a Boolean or a numeric string; nothing otherwise.
    std::optional<std::int64_t> asInteger() const;
    // Double of a number, a Boolean or a numeric string; nothing otherwise.
    std::optional<double> asDouble() const;

    friend bool operator==(const DefaultsValue&, const DefaultsValue&) = default;

private:
    Storage storage_;
};

} // namespace parlane::platform
