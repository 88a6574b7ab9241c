/*
 * Reads one exported history entry from JSON and writes the polished takes as a JSON array laid
 * out by hand. encodePolishHistory drops entries with empty polished text, sorts the rest newest
 * first and emits each object's keys in a fixed order, passing every value through jsonString;
 * writePolishHistory hands the finished text to an atomic file write. decode checks each key's
 * presence and type in turn and throws PolishHistoryDecodingError describing the first problem it
 * meets.
 */
#include "model/PolishHistoryEntry.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/base/Iso8601.h"
#include "platform/files/FileOps.h"

namespace parlane {

namespace {

// A JSON string as the platform's encoder writes it: UTF-8 kept, "/" escaped.
std::string jsonString(const std::string& text)
{
    // Indent -1 gives compact output, false keeps non-ASCII bytes unescaped, and replace
    // substitutes invalid UTF-8 instead of throwing; nlohmann leaves '/' as is, so the loop puts a
    // backslash before each one, e.g. a/b becomes "a\/b".
    const std::string dumped = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    for (char c : dumped) {
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

std::string requiredString(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw PolishHistoryDecodingError(std::string("missing key \"") + key + "\"");
    if (!it->is_string())
        throw PolishHistoryDecodingError(std::string("\"") + key + "\" is not a string");
    return it->get<std::string>();
}

} // namespace

PolishHistoryEntry PolishHistoryEntry::decode(std::string_view json)
{
    // With exceptions turned off, bad input yields a discarded value, which is not an object, so
    // malformed text ends in the same decoding error as a non-object.
    const auto object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object())
        throw PolishHistoryDecodingError("not a JSON object");
    PolishHistoryEntry entry;
    const auto createdAt = platform::parseIso8601(requiredString(object, "createdAt"));
    if (!createdAt)
        throw PolishHistoryDecodingError("\"createdAt\" is not an ISO 8601 date");
    entry.createdAt = *createdAt;
    entry.rawTranscript = requiredString(object, "rawTranscript");
    entry.polishedText = requiredString(object, "polishedText");
    // A null polishModelID is read like a missing one and leaves the field empty; any other
    // non-string value is an error.
    if (auto it = object.find("polishModelID"); it != object.end() && !it->is_null()) {
        if (!it->is_string())
            throw PolishHistoryDecodingError("\"polishModelID\" is not a string");
        entry.polishModelID = it->get<std::string>();
    }
    return entry;
}

PolishHistoryEntry PolishHistoryEntry::of(const DictationSession& take)
{
    return {take.createdAt(), take.rawTranscript(), take.polishedText(), take.polishModelID()};
}

std::string encodePolishHistory(const std::vector<std::shared_ptr<DictationSession>>& takes)
{
    std::vector<PolishHistoryEntry> entries;
    entries.reserve(takes.size());
    // Null take pointers are skipped rather than dereferenced.
    for (const auto& take : takes)
        if (take)
            entries.push_back(PolishHistoryEntry::of(*take));
    return encodePolishHistory(std::move(entries));
}

std::string encodePolishHistory(std::vector<PolishHistoryEntry> entries)
{
    std::erase_if(entries, [](const PolishHistoryEntry& entry) { return entry.polishedText.empty(); });
    // The stable sort keeps entries with the same createdAt in the order they were given; no other
    // field breaks ties.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    // An empty list still prints the brackets on separate lines with an empty line between.
    if (entries.empty())
        return "[\n\n]";
    // Keys sorted without regard to case: createdAt, polishedText, polishModelID, rawTranscript.
    std::string out = "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PolishHistoryEntry& entry = entries[i];
        out += "  {\n    \"createdAt\" : " + jsonString(platform::formatIso8601(entry.createdAt)) + ",\n";
        out += "    \"polishedText\" : " + jsonString(entry.polishedText) + ",\n";
        // Without a model id the key is left out rather than written as null; rawTranscript comes
        // last, so its line is the one without a trailing comma.
        if (entry.polishModelID)
            out += "    \"polishModelID\" : " + jsonString(*entry.polishModelID) + ",\n";
        out += "    \"rawTranscript\" : " + jsonString(entry.rawTranscript) + "\n  }";
        out += i + 1 < entries.size() ? ",\n" : "\n";
    }
    return out + "]";
}

void writePolishHistory(const std::vector<std::shared_ptr<DictationSession>>& takes, const std::filesystem::path& file)
{
    platform::writeFileAtomically(file, encodePolishHistory(takes));
}

} // namespace parlane
