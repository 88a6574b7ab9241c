#include "platform/files/Folders.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileOps.h"
#include "platform/files/LogFile.h"
#include "platform/log/Logger.h"

#include <cstdlib>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

const char* nonEmptyEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

fs::path temporaryDirectory()
{
    if (const char* dir = nonEmptyEnvironment("TMPDIR"))
        return dir;
    return "/tmp";
}

bool openDefaultLogFile(const Library& library)
{
    static const Logger log("files");
    const fs::path folder = library.logs();
    if (const auto error = createPrivateDirectories(folder)) {
        log.error("cannot make the log folder " + folder.string() + ": " + error.message());
        return false;
    }
    const fs::path file = folder / "parlane.log";
    std::error_code error;
    auto opened = LogFile::open(file, error);
    if (!opened) {
        log.error("cannot open the log file " + file.string() + ": " + error.message());
        return false;
    }
    // A descriptor of its own for the file opened: the log may start a new one at any line.
    const FileDescriptor descriptor = FileDescriptor::duplicate(opened->descriptor());
    Logger::adoptLogFile(std::move(opened));
    // Once the file takes records, so that the line saying so is in it too.
    if (descriptor)
        keepPrivate(descriptor.get(), file);
    return true;
}

} // namespace parlane::platform
