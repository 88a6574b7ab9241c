/*
 * Keeps one domain's values in memory under a mutex and mirrors every change to its property-list
 * file. The constructor loads the file once, before the object is shared. set and remove change
 * values_ and rewrite the whole file while still holding the lock, then emit changed after
 * releasing it. Loading ends in one of three ways: values read from the file, an empty domain with
 * the bad file moved aside, or an empty domain kept read-only for this run when the file is there
 * but cannot be read.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/base/Iso8601.h"
#include "platform/defaults/PropertyList.h"
#include "platform/files/FileOps.h"
#include "platform/files/ReadableFile.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <fmt/format.h>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

const Logger& logger()
{
    // Made once, on first use, and shared by every UserDefaults.
    static const Logger log("UserDefaults");
    return log;
}

// The name of a set-aside file next to `file`: its name, ".corrupt-" and the current ISO 8601 time
// with colons replaced by hyphens, plus "-3" on attempt 3, so names taken by an earlier move can
// be stepped past.
fs::path asideName(const fs::path& file, int attempt)
{
    std::string stamp = formatIso8601(std::chrono::system_clock::now());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::string name = file.filename().string() + ".corrupt-" + stamp;
    if (attempt > 0)
        name += "-" + std::to_string(attempt);
    return file.parent_path() / name;
}

} // namespace

UserDefaults::UserDefaults(std::string domain, fs::path file) : domain_(std::move(domain)), file_(std::move(file))
{
    // Runs without the lock; nothing else can reach the object before its constructor returns.
    load();
}

UserDefaults::UserDefaults(std::string domain, const Library& library)
    : UserDefaults(domain, library.preferences() / (domain + ".plist"))
{
}

void UserDefaults::load()
{
    std::error_code error;
    auto bytes = readFile(file_, error, kMaxPropertyListFileBytes, ReadableFile::Links::refuse);
    // A file too large to be ours, or one that is not ours at all (a link, another user's, a second name of a file
    // elsewhere), is set aside like any other that is not a property list of ours: its values are none of ours.
    const bool notOurs = error == ReadableFile::symbolicLink() || error == ReadableFile::anotherUsersFile() ||
        error == ReadableFile::hardLink();
    // A missing file is the normal first run: the domain starts empty and stays writable.
    if (!bytes && !notOurs && error != std::errc::file_too_large) {
        if (error != std::errc::no_such_file_or_directory) {
            readOnly_ = true;
            logger().error(fmt::format("Defaults file {} could not be read ({}); changes are kept for this run only",
                                       file_.filename().string(), error.message()));
        }
        return;
    }
    // Group and other permission bits are cleared on a file that was read, before its contents are
    // used.
    if (bytes)
        keepPrivate(file_);
    if (notOurs)
        logger().error(fmt::format("Defaults file {} is not used: {}", file_.filename().string(), error.message()));
    // A file too large or not ours has no bytes, so it takes the same path as one that does not
    // parse and is moved aside.
    if (auto parsed = bytes ? parsePropertyList(*bytes) : std::nullopt) {
        values_ = std::move(*parsed);
        return;
    }
    // Keep the unreadable file for the user instead of writing over it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path aside = asideName(file_, attempt);
        std::error_code ec = moveItem(file_, aside);
        if (!ec) {
            logger().error(fmt::format("Unreadable defaults file moved aside to {}", aside.filename().string()));
            return;
        }
        if (ec != std::errc::file_exists) {
            logger().error(fmt::format("Unreadable defaults file {} could not be moved aside: {}",
                                       file_.filename().string(), ec.message()));
            return;
        }
    }
}

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    // The value is copied out under the lock, so the caller keeps it after the lock is released.
    if (auto it = values_.find(key); it != values_.end())
        return it->second;
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto value = object(key);
    // Absent keys and values asBool cannot read both give false.
    return value ? value->asBool().value_or(false) : false;
}

double UserDefaults::doubleForKey(const std::string& key) const
{
    auto value = object(key);
    return value ? value->asDouble().value_or(0.0) : 0.0;
}

std::optional<DefaultsDictionary> UserDefaults::dictionaryForKey(const std::string& key) const
{
    auto value = object(key);
    if (value)
        if (auto d = value->get<DefaultsDictionary>())
            return *d;
    return std::nullopt;
}

DefaultsDictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

void UserDefaults::set(const std::string& key, DefaultsValue value)
{
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        // Storing a value equal to the current one writes nothing and emits no signal.
        if (it != values_.end() && it->second == value)
            return;
        values_[key] = std::move(value);
        persistLocked();
    }
    // Emitted after the lock is released, so a slot that reads or writes this object on the same
    // thread does not block on the non-recursive mutex.
    emit changed(QString::fromStdString(key));
}

void UserDefaults::remove(const std::string& key)
{
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0)
            return;
        // Only a key that was present causes a write and a signal.
        persistLocked();
    }
    emit changed(QString::fromStdString(key));
}

void UserDefaults::persistLocked()
{
    // Under the lock, so that the file always holds the latest values, whichever thread wrote last.
    if (readOnly_)
        return;
    try {
        // The Preferences folder is made with private modes if it is missing; any failure is
        // logged and the values stay in memory only.
        if (const auto error = createPrivateDirectories(file_.parent_path()))
            throw fs::filesystem_error("create folder", file_.parent_path(), error);
        writeFileAtomically(file_, serializePropertyList(values_));
    } catch (const std::exception& error) {
        logger().error(fmt::format("Could not write defaults {}: {}", file_.filename().string(), error.what()));
    }
}

} // namespace parlane::platform
