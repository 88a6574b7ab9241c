/*
 * Runs the bus keeper with the project's configuration and an optional services folder. Its
 * standard input is a pipe, and the bus's address is read from the first line of its standard
 * output. The object keeps the pipe's write end. Closing it in the destructor ends the keeper,
 * which is then awaited for at most waitLimit and killed past that.
 */
#include "support/dbus/OwnBus.h"

#include "support/FirstLine.h"
#include "support/dbus/PlainSession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace parlane::testing {

namespace {

// Whether the keeper ended (and was reaped) by `deadline`.
bool ends(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // An error other than EINTR, such as no such child, counts as ended, so no signal goes to
        // a process that is no longer this object's child.
        const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

OwnBus::OwnBus(const std::filesystem::path& services)
{
    // argv points into these strings, so they must stay unchanged until execv.
    std::vector<std::string> arguments{PARLANE_BUS_KEEPER, PARLANE_BUS_CONFIG};
    if (!services.empty())
        arguments.push_back(std::filesystem::absolute(services).string());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // O_CLOEXEC keeps the pipe ends out of any exec'd program; only the dup2 copies on standard
    // input and output, which drop the flag, reach the keeper.
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        fault_ = std::string("no pipe for the bus keeper: ") + std::strerror(errno);
        return;
    }
    // Stored at once, so the destructor closes the write end after any later failure.
    input_ = input[1];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        fault_ = std::string("no pipe for the bus keeper: ") + std::strerror(errno);
        ::close(input[0]);
        return;
    }
    keeper_ = ::fork();
    // In the child, a failed exec ends it with 127 through _exit, running nothing of the parent's.
    if (keeper_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    if (keeper_ < 0) {
        fault_ = std::string("no process for the bus keeper: ") + std::strerror(errno);
        ::close(output[0]);
        return;
    }

    const FirstLine address = firstLine(output[0]);
    if (address.end == FirstLine::End::read)
        address_ = address.text;
    else if (address.end == FirstLine::End::timedOut)
        fault_ = "the bus did not take connections within " + std::to_string(waitLimit.count()) + " s";
    else
        fault_ = "the bus keeper ended before the bus took connections (its errors are above)";
    ::close(output[0]);
}

OwnBus::~OwnBus()
{
    if (input_ >= 0)
        ::close(input_);
    // There is no keeper to wait for when fork failed or was never reached.
    if (keeper_ <= 0)
        return;
    // It ends everything at once: only a hang of its own reaches the bound.
    if (!ends(keeper_, std::chrono::steady_clock::now() + waitLimit)) {
        ::kill(keeper_, SIGKILL);
        ::waitpid(keeper_, nullptr, 0);
    }
}

std::vector<std::pair<std::string, std::optional<std::string>>> OwnBus::environment() const
{
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {ownBusVariable, address_}};
}

void writeServiceFile(const std::filesystem::path& folder, const std::string& name,
                      const std::filesystem::path& program)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".service"))
        << "[D-BUS Service]\nName=" << name << "\nExec=" << program.string() << "\n";
}

} // namespace parlane::testing
