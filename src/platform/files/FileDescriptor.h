#pragma once
// The one owner of an open file descriptor: a file, a folder, a socket. It closes what it holds when it goes, so
// no path out of a function leaks one, and it can be moved but never copied, so nothing is closed twice.

namespace parlane::platform {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes `descriptor` over; a negative one (a failed open) is held as none.
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor < 0 ? -1 : descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    // A second descriptor of the open file `descriptor`, close-on-exec as every one of ours is (a program we start
    // never holds a file of ours); none when it cannot be made (errno tells why).
    static FileDescriptor duplicate(int descriptor) noexcept;

    // Makes every descriptor of this process above the standard streams close-on-exec, those the libraries made
    // without it too (curl's wake-up sockets, a file a loader holds open), which a program we start would hold for its
    // lifetime. Called in the child between fork and exec (ProgramStart.h), where no other thread opens one in
    // between: it makes only calls that are safe there. The descriptors a child needs until exec (QProcess's pipe that
    // reports a failed exec) are close-on-exec already and keep working.
    static void closeAllOnExec() noexcept;

    // The descriptor, or -1 when none is held.
    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }
    // Hands the descriptor over to the caller, who closes it; none is held after.
    [[nodiscard]] int release() noexcept;
    // Closes the one held (its close error goes unseen) and takes `descriptor` over instead.
    void reset(int descriptor = -1) noexcept;

private:
    int descriptor_ = -1;
};

} // namespace parlane::platform
