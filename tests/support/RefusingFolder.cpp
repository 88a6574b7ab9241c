/*
 * Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this thread's effective set through raw
 * capget and capset, and restores the saved sets only when the drop succeeded. RefusingFolder
 * narrows its folder's mode to owner read and search before dropping them, and release() restores
 * the capabilities before widening the mode again.
 */
#include "support/RefusingFolder.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace parlane::testing {

WithoutFileAccessOverride::WithoutFileAccessOverride()
{
    if (syscall(SYS_capget, &header_, saved_) != 0)
        return;
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    // Only word 0 changes: both capabilities are numbered below 32, so their bits live there.
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, dropped) == 0;
}

WithoutFileAccessOverride::~WithoutFileAccessOverride()
{
    if (active_)
        syscall(SYS_capset, &header_, saved_);
}

RefusingFolder::RefusingFolder(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    override_.emplace();
}

bool RefusingFolder::refuses() const
{
    const auto probe = folder_ / ".probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

void RefusingFolder::release()
{
    if (!override_)
        return;
    override_.reset();
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
}

} // namespace parlane::testing
