#pragma once
// The services a desktop has (a file manager's FileManager1, a notification daemon), put where a bus of the
// machine's configuration looks for them ($XDG_DATA_HOME and $XDG_DATA_DIRS, "dbus-1/services") for the life of the
// object. Each notes that it was started and ends: a test made before its bus shows that its bus started none.

#include "support/TempDir.h"
#include "support/dbus/OwnBus.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace parlane::testing {

class MachineServices {
public:
    MachineServices()
    {
        const auto program = folders / "service";
        std::ofstream(program) << "#!/bin/sh\ntouch '" << ran().string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        for (const char* folder : {"data-home", "data-dirs"})
            for (const char* name : {"org.freedesktop.FileManager1", "org.freedesktop.Notifications"})
                writeServiceFile(folders / folder / "dbus-1" / "services", name, program);
    }

    // Whether one of them was started.
    bool started() const { return std::filesystem::exists(ran()); }

private:
    std::filesystem::path ran() const { return folders / "ran"; }

    TempDir folders;
    ScopedEnv dataHome{"XDG_DATA_HOME", (folders / "data-home").c_str()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (folders / "data-dirs").c_str()};
};

} // namespace parlane::testing
