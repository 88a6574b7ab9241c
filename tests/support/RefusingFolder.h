#pragma once
// Making the file system refuse a test's changes, root included: root passes permission checks only through
// its file-access override, which a thread can give up without any privilege (a container's root too).

#include <linux/capability.h>

#include <filesystem>
#include <optional>

namespace parlane::testing {

// Takes away this thread's override of file permissions (and of read and search checks) for the life of the
// object, so that modes bind it even as root; gives it back at the end. Only the calling thread is affected.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride();
    ~WithoutFileAccessOverride();
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// A folder that this thread cannot write into: read-only by its mode, without the override. Undone by release()
// or when the object goes; the changes must come from the thread that made it.
class RefusingFolder {
public:
    explicit RefusingFolder(std::filesystem::path folder);
    ~RefusingFolder() { release(); }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    // Whether making a file in the folder fails now.
    bool refuses() const;
    void release();

private:
    std::filesystem::path folder_;
    std::optional<WithoutFileAccessOverride> override_;
};

} // namespace parlane::testing
