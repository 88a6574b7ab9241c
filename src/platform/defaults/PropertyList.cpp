/*
 * Converts between property-list bytes and DefaultsDictionary through libplist, guarding against
 * input libplist handles badly. Parsing rejects empty input, input too long for libplist's 32-bit
 * length, and binary lists with U+0000 in a UTF-16 string. It then lets libplist build a node tree
 * and walks it with fromNode, which throws Refused on nesting that is too deep or on a string
 * holding U+0000, so the whole file is refused. Writing goes the other way, through toNode and
 * dictionaryNode, and always produces XML. Dates skip libplist's 32-bit date accessors: they are
 * read and written as the 8-byte double of a one-object binary list.
 */
#include "platform/defaults/PropertyList.h"

#include "platform/files/FileOps.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace parlane::platform {

namespace {

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::int64_t kReferenceDateOffset = 978307200;

// Lets a unique_ptr free a libplist tree on every return path, including the one where Refused is
// thrown.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Deeper nesting than this is no defaults file of ours, and reading it would take a stack frame per level.
constexpr int kMaxDepth = 256;

// A file that is not a property list we read: every value goes, and the file is moved aside as corrupt.
struct Refused {};

// Reads `width` bytes, most significant first, for example {0x01, 0x02} with width 2 gives 0x0102
// = 258; width must be at most 8 for the result to fit.
std::uint64_t bigEndian(const unsigned char* bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// libplist stops the process on a UTF-16 string or key holding U+0000 (it checks its length with strlen),
// so a binary list with one is refused before libplist reads it. Every object of the offset table is looked
// at; what the table does not reach, libplist does not read either.
bool binaryStringHoldsNul(std::string_view bytes)
{
    // A binary list is the 8-byte header, the objects, the offset table and a 32-byte trailer;
    // anything shorter or with another header is left for libplist to judge.
    constexpr std::size_t headerBytes = 8, trailerBytes = 32;
    if (bytes.size() < headerBytes + trailerBytes || bytes.substr(0, 8) != "bplist00")
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const unsigned char* trailer = data + size - trailerBytes;
    // In the trailer, byte 6 is the width of each offset-table entry, bytes 8 to 15 the object
    // count, and bytes 24 to 31 where the offset table starts.
    const std::size_t offsetWidth = trailer[6];
    const std::uint64_t objects = bigEndian(trailer + 8, 8);
    const std::uint64_t table = bigEndian(trailer + 24, 8);
    // Dividing instead of multiplying keeps objects * offsetWidth from overflowing, and it keeps
    // every table read below inside the buffer.
    if (offsetWidth < 1 || offsetWidth > 8 || table >= size || objects > (size - table) / offsetWidth)
        return false; // libplist refuses it
    for (std::uint64_t i = 0; i < objects; ++i) {
        const std::uint64_t at = bigEndian(data + table + i * offsetWidth, offsetWidth);
        // Only objects whose marker's high nibble is 0x6, a UTF-16 string, are checked; offsets
        // outside the buffer are skipped.
        if (at >= size || (data[at] >> 4) != 0x6)
            continue;
        // The low nibble is the length in 16-bit units, for example marker 0x63 is three units
        // (six bytes) right after the marker.
        std::uint64_t units = data[at] & 0xf;
        std::uint64_t start = at + 1;
        // A low nibble of 0xf means the length follows as an integer object: marker 0x1n, then 2^n
        // big-endian bytes, and the string starts after them.
        if (units == 0xf) {
            if (start >= size || (data[start] >> 4) != 0x1)
                continue;
            const std::size_t width = std::size_t{1} << (data[start] & 0xf);
            if (width > 8 || width > size - start - 1)
                continue;
            units = bigEndian(data + start + 1, width);
            start += 1 + width;
        }
        // Dividing by 2 keeps a huge length from overflowing and keeps the scan below inside the
        // buffer.
        if (start > size || units > (size - start) / 2)
            continue;
        // A unit with both bytes zero is U+0000 in either byte order.
        for (std::uint64_t unit = 0; unit < units; ++unit)
            if (data[start + 2 * unit] == 0 && data[start + 2 * unit + 1] == 0)
                return true;
    }
    return false;
}

// libplist 2.2 hands dates out and takes them in as 32-bit seconds, which holds only 1901 to 2038 (and less
// once the 2001 epoch is added). Its binary form carries the whole value: an 8-byte double after the marker.
constexpr unsigned char kDateMarker = 0x33;

// Serializes a copy of the date on its own and reads the double straight from the binary form;
// nothing comes back when libplist produces no bytes or something other than a date.
std::optional<double> dateSeconds(plist_t node)
{
    PlistPtr copy(plist_copy(node));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(copy.get()), &bin, &length);
    std::optional<double> seconds;
    // A lone date is laid out as an 8-byte header, the marker at byte 8 and the double in bytes 9
    // to 16, so 17 bytes are the least that hold it.
    if (bin && length >= 17 && static_cast<unsigned char>(bin[8]) == kDateMarker) {
        std::uint64_t bits = bigEndian(reinterpret_cast<const unsigned char*>(bin) + 9, 8);
        double value;
        // The big-endian bits were turned into a host integer first, so copying them reinterprets
        // them as the host's double.
        std::memcpy(&value, &bits, sizeof value);
        seconds = value;
    }
    plist_to_bin_free(bin);
    return seconds;
}

void appendBigEndian(std::string& bytes, std::uint64_t value, int width)
{
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        bytes += static_cast<char>(value >> shift & 0xff);
}

// Builds the smallest binary list around one date (17 bytes of header and object, a 1-byte offset
// table and the 32-byte trailer, 50 bytes in all) and lets libplist parse it, so the full double
// survives.
plist_t dateNode(double seconds)
{
    std::uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string bin = "bplist00";
    bin += static_cast<char>(kDateMarker);
    appendBigEndian(bin, bits, 8);
    appendBigEndian(bin, 8, 1);  // offset table: the one object starts at byte 8
    bin.append(6, '\0');         // trailer: unused bytes,
    appendBigEndian(bin, 1, 1);  // offset width,
    appendBigEndian(bin, 1, 1);  // reference width,
    appendBigEndian(bin, 1, 8);  // one object,
    appendBigEndian(bin, 0, 8);  // the top object is object 0,
    appendBigEndian(bin, 17, 8); // the offset table starts at byte 17
    plist_t node = nullptr;
    plist_from_bin(bin.data(), static_cast<std::uint32_t>(bin.size()), &node);
    // If libplist does not accept the bytes, a zero date takes its place, so the caller always
    // gets a node.
    return node ? node : plist_new_date(0, 0);
}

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
                // Shifts from the Unix epoch to the property-list epoch; a time point 978307201.5
                // seconds after the Unix epoch gives 1500000 microseconds, so 1.5 seconds.
                auto micros = std::chrono::duration_cast<std::chrono::microseconds>(v.time_since_epoch()).count() -
                    kReferenceDateOffset * 1000000;
                return dateNode(static_cast<double>(micros) / 1e6);
            } else if constexpr (std::is_same_v<V, DefaultsArray>) {
                plist_t array = plist_new_array();
                for (const auto& item : v)
                    plist_array_append_item(array, toNode(item));
                return array;
            } else {
                // The only alternative left after the checks above is the dictionary.
                return dictionaryNode(v);
            }
        },
        value.storage());
}

// Maps one node to a DefaultsValue; node types with no counterpart give nothing, and arrays and
// dictionaries leave those items out instead of failing.
std::optional<DefaultsValue> fromNode(plist_t node, int depth)
{
    // Each array or dictionary level adds one, so a file nested deeper than kMaxDepth is refused
    // outright and none of its values are kept.
    if (depth > kMaxDepth)
        throw Refused{};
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
        // Length-aware: plist_get_string_val aborts on a string that holds U+0000.
        std::uint64_t length = 0;
        // Only the pointer and the length are read, so a string holding U+0000 can be found and
        // refused here.
        const char* text = plist_get_string_ptr(node, &length);
        if (text && std::memchr(text, 0, length))
            throw Refused{};
        // A string with no text pointer becomes an empty string.
        return DefaultsValue(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        // libplist hands back its own copy of the bytes, which is freed right after it is copied
        // into DefaultsData.
        plist_get_data_val(node, &bytes, &length);
        DefaultsData data(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
        std::free(bytes);
        return DefaultsValue(std::move(data));
    }
    case PLIST_DATE: {
        auto seconds = dateSeconds(node);
        // A NaN date has no time point to map to, so the entry is dropped.
        if (!seconds || std::isnan(*seconds))
            return std::nullopt;
        // Beyond what the clock's time point holds (about 1678 to 2262), the date keeps to the nearest end.
        using Micros = std::chrono::microseconds;
        // One below the largest tick count, in microseconds, so that the conversion back to the
        // clock's duration stays in range.
        const auto limit = std::chrono::duration_cast<Micros>(DefaultsDate::duration::max()).count() - 1;
        const double micros = (*seconds + static_cast<double>(kReferenceDateOffset)) * 1e6;
        // For example, 1.5 seconds gives (1.5 + 978307200) * 1e6 microseconds, rounded to the
        // nearest whole one; anything beyond ±limit is held at that limit.
        const auto whole = micros >= static_cast<double>(limit) ? limit
            : micros <= -static_cast<double>(limit)             ? -limit
                                                                : static_cast<std::int64_t>(std::llround(micros));
        return DefaultsValue(DefaultsDate(std::chrono::duration_cast<DefaultsDate::duration>(Micros(whole))));
    }
    case PLIST_ARRAY: {
        DefaultsArray array;
        std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i)
            if (auto item = fromNode(plist_array_get_item(node, i), depth + 1))
                array.push_back(std::move(*item));
        return DefaultsValue(std::move(array));
    }
    case PLIST_DICT: {
        DefaultsDictionary dictionary;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        // The iterator libplist allocates is freed with std::free whichever way the loop ends,
        // including a throw from a nested fromNode.
        std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            // The key is owned before the end check, so the last call's key is freed too.
            std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
            if (!item)
                break;
            if (auto value = fromNode(item, depth + 1))
                dictionary.emplace(key ? key : "", std::move(*value));
        }
        return DefaultsValue(std::move(dictionary));
    }
    default: return std::nullopt;
    }
}

} // namespace

std::optional<DefaultsDictionary> parsePropertyList(std::string_view bytes)
{
    // libplist takes a 32-bit length, so longer input could not be passed to it whole.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    // Checked before libplist sees the bytes at all.
    if (binaryStringHoldsNul(bytes))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    // Only a dictionary at the root counts; an array or a single value at the top gives nothing.
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    try {
        // fromNode on a dictionary always yields a dictionary, so the get below finds one.
        auto value = fromNode(root, 0);
        if (!value)
            return std::nullopt;
        return *value->get<DefaultsDictionary>();
    } catch (const Refused&) {
        return std::nullopt;
    }
}

// Always writes XML, whatever form was read.
std::string serializePropertyList(const DefaultsDictionary& dictionary)
{
    PlistPtr root(dictionaryNode(dictionary));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    // Uses libplist's length, not the terminator, and gives an empty string when no text came
    // back.
    std::string text(xml ? xml : "", length);
    plist_to_xml_free(xml);
    return text;
}

std::optional<DefaultsDictionary> readPropertyListFile(const std::filesystem::path& file)
{
    std::error_code ignored;
    // The reason for a failure is dropped: a missing file, an unreadable one and one over the size
    // bound all give nothing.
    auto bytes = readFile(file, ignored, kMaxPropertyListFileBytes);
    if (!bytes)
        return std::nullopt;
    return parsePropertyList(*bytes);
}

} // namespace parlane::platform
