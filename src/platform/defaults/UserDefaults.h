#pragma once
// User defaults: typed values by key for one domain, kept in "Library/Preferences/<domain>.plist".
// Every write replaces the file atomically, with a file of the user's alone; a file that cannot be read as a property
// list, is larger than any of ours (kMaxPropertyListFileBytes) or is not ours (a symbolic link, another user's file,
// a second name of a file elsewhere) is moved aside ("<domain>.plist.corrupt-<timestamp>") and the domain starts
// empty. A file that is there but cannot be read at all (permissions, no file descriptors, a FIFO or a folder in
// its place) is left alone: this run keeps its values in memory only.
// Safe to use from any thread.

#include "platform/defaults/DefaultsValue.h"
#include "platform/files/Library.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace parlane::platform {

// The application's bundle identifier, also its defaults domain.
inline constexpr const char* kBundleIdentifier = "quorvale.Parlane";

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The domain stored in `file` (read now).
    UserDefaults(std::string domain, std::filesystem::path file);
    // The domain's file in the Preferences folder below `library`.
    UserDefaults(std::string domain, const Library& library);

    const std::string& domain() const { return domain_; }
    const std::filesystem::path& file() const { return file_; }

    // The stored value, else nothing.
    std::optional<DefaultsValue> object(const std::string& key) const;
    bool boolForKey(const std::string& key) const;     // false when absent or not Boolean-like
    double doubleForKey(const std::string& key) const; // 0 when absent or not a number
    std::optional<DefaultsDictionary> dictionaryForKey(const std::string& key) const;
    // Every stored value.
    DefaultsDictionary dictionaryRepresentation() const;

    // Stores the value and writes the file.
    void set(const std::string& key, DefaultsValue value);
    void remove(const std::string& key);

signals:
    // After a write that changed the stored value of `key` (emitted on the writing thread).
    void changed(const QString& key);

private:
    void load();
    void persistLocked();

    std::string domain_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    DefaultsDictionary values_;
    bool readOnly_ = false; // the file could not be read: writing would replace keys this run never saw
};

} // namespace parlane::platform
