/*
 * Reads the update feed's JSON into a version, a release page and optional notes. It rejects a
 * version that is not dotted decimal numbers and a release page that is not an https address with
 * a host. compareVersions orders two versions part by part, using the same splitting that parse
 * uses to check the version.
 */
#include "platform/updates/UpdateFeed.h"

#include "platform/http/UrlPolicy.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <vector>

namespace parlane::platform {

namespace {

// Every part must be a non-empty run of decimal digits that fits unsigned long long. "1.4.2" gives
// {1,4,2}, while "1..2", "1.", "v1", "1.2a", "-1" and an overflowing part give none.
std::optional<std::vector<unsigned long long>> versionParts(std::string_view text)
{
    std::vector<unsigned long long> parts;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

} // namespace

std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b)
{
    auto left = versionParts(a);
    auto right = versionParts(b);
    if (!left || !right)
        return std::nullopt;
    // The shorter list is padded with zeros before a lexicographic compare: {1,2} against {1,10}
    // is less, and "1.2" against "1.2.0" is equal.
    const std::size_t count = std::max(left->size(), right->size());
    left->resize(count, 0);
    right->resize(count, 0);
    return *left <=> *right;
}

UpdateFeed UpdateFeed::parse(std::string_view json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw UpdateError("The update information could not be read.");
    const QJsonObject object = document.object();
    UpdateFeed feed;
    // A missing or non-string field becomes an empty string, and an empty version then fails the
    // check below.
    feed.version = object.value("version").toString().toStdString();
    feed.releasePage = object.value("releasePage").toString().toStdString();
    // Notes that are not a string are ignored rather than failing the feed.
    if (object.value("notes").isString())
        feed.notes = object.value("notes").toString().toStdString();
    if (!versionParts(feed.version))
        throw UpdateError("The update information could not be read.");
    const auto page = UrlPolicy::parse(feed.releasePage);
    if (!page || page->scheme != "https" || page->host.empty())
        throw UpdateError("The update information names no secure release page.");
    return feed;
}

} // namespace parlane::platform
