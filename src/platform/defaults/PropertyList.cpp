#include "platform/defaults/PropertyList.h"

#include "platform/files/FileOps.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace parlane::platform {

namespace {

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::int64_t kReferenceDateOffset = 978307200;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

plist_t toNode(const DefaultsValue& value);

plist_t dictionaryNode(const DefaultsDictionary& dictionary)
{
    plist_t dict = plist_new_dict();
    for (const auto& [key, item] : dictionary)
        plist_dict_set_item(dict, key.c_str(), toNode(item));
    return dict;
}

plist_t toNode(const DefaultsValue& value)
{
    return std::visit(
        [](const auto& v) -> plist_t {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return plist_new_uint(static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<V, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<V, DefaultsData>) {
                return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<V, DefaultsDate>) {
                auto micros = std::chrono::duration_cast<std::chrono::microseconds>(v.time_since_epoch()).count()
                              - kReferenceDateOffset * 1000000;
                auto secs = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
                return plist_new_date(static_cast<std::int32_t>(secs), static_cast<std::int32_t>(micros - secs * 1000000));
            } else if constexpr (std::is_same_v<V, DefaultsArray>) {
                plist_t array = plist_new_array();
                for (const auto& item : v)
                    plist_array_append_item(array, toNode(item));
                return array;
            } else {
                return dictionaryNode(v);
            }
        },
        value.storage());
}

std::optional<DefaultsValue> fromNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return DefaultsValue(b != 0);
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return DefaultsValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return DefaultsValue(d);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        std::free(s);
        return DefaultsValue(std::move(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        DefaultsData data(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
        std::free(bytes);
        return DefaultsValue(std::move(data));
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        auto micros = (static_cast<std::int64_t>(sec) + kReferenceDateOffset) * 1000000 + usec;
        return DefaultsValue(DefaultsDate(std::chrono::duration_cast<DefaultsDate::duration>(std::chrono::microseconds(micros))));
    }
    case PLIST_ARRAY: {
        DefaultsArray array;
        std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i)
            if (auto item = fromNode(plist_array_get_item(node, i)))
                array.push_back(std::move(*item));
        return DefaultsValue(std::move(array));
    }
    case PLIST_DICT: {
        DefaultsDictionary dictionary;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            if (auto value = fromNode(item))
                dictionary.emplace(key ? key : "", std::move(*value));
            std::free(key);
        }
        std::free(iter);
        return DefaultsValue(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<DefaultsDictionary> parsePropertyList(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    auto value = fromNode(root);
    if (!value)
        return std::nullopt;
    return *value->get<DefaultsDictionary>();
}

std::string serializePropertyList(const DefaultsDictionary& dictionary)
{
    PlistPtr root(dictionaryNode(dictionary));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    std::string text(xml ? xml : "", length);
    plist_to_xml_free(xml);
    return text;
}

std::optional<DefaultsDictionary> readPropertyListFile(const std::filesystem::path& file)
{
    auto bytes = readFile(file);
    if (!bytes)
        return std::nullopt;
    return parsePropertyList(*bytes);
}

} // namespace parlane::platform
