/*
 * Decodes the library list, builds the credits entries and serves the licence texts.
 * ManifestLibrary::decode reads one record through strict_json and throws on a missing or mistyped
 * key; LibraryManifest::decode turns a parse failure or any such throw into no list at all.
 * Acknowledgement::loadAll joins the models of the model manifest and the libraries of the list,
 * and requiredNotice renders an entry's attribution and licence as text. The Cache guards its map
 * and counters with one mutex, filters names before touching the disk and keeps only texts that
 * are valid UTF-8.
 */
#include "studio/screens/License.h"

#include "catalog/ModelManifest.h"
#include "catalog/StrictJson.h"
#include "platform/files/FileOps.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

namespace parlane {

ManifestLibrary ManifestLibrary::decode(const nlohmann::json& value)
{
    namespace sj = strict_json;
    const auto& object = sj::object(value, "libraries[]");
    // Fields are read in struct order; a missing "license" or "attribution" key fails in
    // sj::required before the nested decoders run.
    return {sj::string(object, "id"), sj::string(object, "name"), sj::string(object, "summary"),
            LicenseRef::decode(sj::required(object, "license")),
            Attribution::decode(sj::required(object, "attribution"))};
}

nlohmann::ordered_json ManifestLibrary::toJson() const
{
    // ordered_json keeps insertion order, so the output lists id, name, summary, license and
    // attribution in that order.
    auto out = nlohmann::ordered_json::object();
    out["id"] = id;
    out["name"] = name;
    out["summary"] = summary;
    out["license"] = license.toJson();
    out["attribution"] = attribution.toJson();
    return out;
}

std::optional<LibraryManifest> LibraryManifest::decode(std::string_view json)
{
    // Parsing with exceptions off yields a discarded value on malformed JSON instead of throwing.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    try {
        LibraryManifest manifest;
        // The top level must be an object holding a "libraries" array; the first record that
        // throws ends the loop and the whole list is refused.
        for (const auto& item : strict_json::array(strict_json::object(document, "libraries.json"), "libraries"))
            manifest.libraries.push_back(ManifestLibrary::decode(item));
        return manifest;
    } catch (const strict_json::DecodeError&) {
        return std::nullopt;
    }
}

nlohmann::ordered_json LibraryManifest::toJson() const
{
    auto list = nlohmann::ordered_json::array();
    for (const auto& library : libraries)
        list.push_back(library.toJson());
    auto out = nlohmann::ordered_json::object();
    out["libraries"] = std::move(list);
    return out;
}

std::string_view Acknowledgement::toRaw(Kind kind)
{
    // Any kind other than model maps to "library"; fromRaw inverts this by scanning allKinds, so
    // any other string gives nullopt.
    return kind == Kind::model ? "model" : "library";
}

std::optional<Acknowledgement::Kind> Acknowledgement::fromRaw(std::string_view raw)
{
    for (Kind kind : allKinds)
        if (toRaw(kind) == raw)
            return kind;
    return std::nullopt;
}

std::vector<Acknowledgement> Acknowledgement::loadAll(const std::filesystem::path& resources)
{
    std::vector<Acknowledgement> out;
    // Models come first and carry no summary; a missing file or failed decode skips its section
    // without a trace.
    if (const auto bytes = platform::readFile(resources / "manifest.json"))
        if (const auto manifest = ModelManifest::decode(*bytes))
            for (const auto& model : manifest->models)
                out.push_back(
                    {model.id, model.displayName, Kind::model, std::nullopt, model.license, model.attribution});
    if (const auto bytes = platform::readFile(resources / "libraries.json"))
        if (const auto list = LibraryManifest::decode(*bytes))
            for (const auto& library : list->libraries)
                out.push_back(
                    {library.id, library.name, Kind::library, library.summary, library.license, library.attribution});
    return out;
}

std::string Acknowledgement::requiredNotice() const
{
    std::string out;
    // Each line ends in a line feed, except the disclaimer and the optional extra terms, which
    // follow a line feed of their own.
    out += name + " — created by " + attribution.creator + ".\n";
    out += attribution.copyright + ".\n";
    out += "Source: " + attribution.source + " (" + attribution.sourceURL + ")\n";
    out += "Licensed under the " + license.name + " (" + license.spdxID + ").\n";
    out += "License: " + license.url + "\n";
    out += attribution.modified ? "Modified: Parlane ships a changed version of this material.\n"
                                : "Not modified: Parlane uses this material as published.\n";
    out += license.disclaimer();
    if (attribution.extraTerms)
        out += "\n" + *attribution.extraTerms;
    return out;
}

namespace LicenseText {

bool isValidTextFileName(std::string_view name)
{
    // On top of isPlainFileName, a leading dot, a backslash or ".." is refused: "MIT" passes,
    // "..MIT" and ".hidden" do not.
    return platform::isPlainFileName(name) && !name.starts_with('.') && name.find('\\') == std::string_view::npos &&
        name.find("..") == std::string_view::npos;
}

Cache::Cache(std::filesystem::path resources) : resources_(std::move(resources))
{
}

std::optional<std::string> Cache::text(std::string_view name)
{
    const std::scoped_lock hold(lock_);
    // A cached text is returned as a copy and counts as neither a search nor a read.
    if (const auto found = storage_.find(name); found != storage_.end())
        return found->second;
    // Every miss counts as a search, a refused name too; reads counts only regular files actually
    // opened.
    ++searches_;
    // A name from a manifest never leaves the resource folder.
    if (!isValidTextFileName(name))
        return std::nullopt;
    const std::filesystem::path file = resources_ / (std::string(name) + ".txt");
    if (!std::filesystem::is_regular_file(file))
        return std::nullopt;
    ++reads_;
    auto bytes = platform::readFile(file);
    if (!bytes)
        return std::nullopt;
    // The decoded QString is thrown away: only the error flag matters, and the raw bytes are what
    // is stored and returned.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArrayView(bytes->data(), qsizetype(bytes->size())));
    if (utf8.hasError())
        return std::nullopt;
    // Only texts that pass every check are stored, so a failure is looked up afresh next time.
    return storage_.emplace(std::string(name), std::move(*bytes)).first->second;
}

int Cache::reads() const
{
    // The counters are read under the same lock as text, so they never reflect a call still in
    // progress.
    const std::scoped_lock hold(lock_);
    return reads_;
}

int Cache::searches() const
{
    const std::scoped_lock hold(lock_);
    return searches_;
}

} // namespace LicenseText

} // namespace parlane
