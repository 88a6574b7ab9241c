#pragma once
// The credits: one entry per model of the model manifest and per library of "libraries.json", with the
// licence and attribution of each, the notice an entry requires, and the licence texts shipped as
// resources, read through a process-wide cache.

#include "catalog/Attribution.h"
#include "catalog/LicenseRef.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

// One library of "libraries.json".
struct ManifestLibrary {
    std::string id;
    std::string name;
    // Required; may be empty.
    std::string summary;
    LicenseRef license;
    Attribution attribution;

    // Throws strict_json::DecodeError when a key is missing or mistyped.
    static ManifestLibrary decode(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ManifestLibrary&, const ManifestLibrary&) = default;
};

// The library list, in file order.
struct LibraryManifest {
    std::vector<ManifestLibrary> libraries;

    // Strict as the model manifest: one bad record refuses the whole list.
    static std::optional<LibraryManifest> decode(std::string_view json);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const LibraryManifest&, const LibraryManifest&) = default;
};

// One credits entry.
struct Acknowledgement {
    enum class Kind { model, library };
    static constexpr std::array<Kind, 2> allKinds{Kind::model, Kind::library};
    static std::string_view toRaw(Kind kind);
    static std::optional<Kind> fromRaw(std::string_view raw);

    std::string id;
    std::string name;
    Kind kind = Kind::model;
    // Libraries have one (possibly empty); models none.
    std::optional<std::string> summary;
    LicenseRef license;
    Attribution attribution;

    // The models of "manifest.json" then the libraries of "libraries.json", both read afresh from `resources`; a
    // resource that is missing or does not decode gives no entries, silently.
    static std::vector<Acknowledgement> loadAll(const std::filesystem::path& resources);

    // The lines a redistribution must carry, joined by line feeds.
    std::string requiredNotice() const;

    friend bool operator==(const Acknowledgement&, const Acknowledgement&) = default;
};

namespace LicenseText {

// Licence texts by their `textFile` name. A text found once is kept while the cache lives (main's, for the process); a
// missing one is looked for again at the next request. The lock is held across the read, so two callers asking at once
// read the file once.
class Cache {
public:
    // Texts from the resource folder `resources`.
    explicit Cache(std::filesystem::path resources);

    // The text of "<name>.txt"; nothing when the name is not a plain file name, no such file exists, or its
    // bytes are not UTF-8.
    std::optional<std::string> text(std::string_view name);

    // Files read and resources searched so far (tests read them).
    int reads() const;
    int searches() const;

private:
    const std::filesystem::path resources_;
    mutable std::mutex lock_;
    std::map<std::string, std::string, std::less<>> storage_;
    int reads_ = 0;
    int searches_ = 0;
};

// A `textFile` names one plain file of the resource folder: not empty, no "/", "\\", ".." or NUL, no
// leading ".".
bool isValidTextFileName(std::string_view name);

} // namespace LicenseText

} // namespace parlane
