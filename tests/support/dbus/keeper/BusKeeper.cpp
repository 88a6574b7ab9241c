// The keeper of a test's own D-Bus bus (tests/support/dbus/OwnBus.h). The bus, every program it starts and
// whatever those start in turn live below this process, which takes in each of them that loses its parent (a child
// subreaper: a program that forks into the background still comes here) and ends them all when it is done.
//
//   parlane_bus_keeper <configuration> [<service folder>]
//       Starts a bus from the configuration (and the folder's ".service" files), prints its address on a line, and
//       keeps it until its standard input closes (the test's end, however it ends) or a SIGTERM, SIGINT or SIGHUP.
//   parlane_bus_keeper <configuration> --run <program> [<argument>...]
//       Runs the program on the bus, apart from the desktop's session (PlainSession.h), and ends with its status.
//       A process of it still running once it ended is named, ended, and fails the run.

#include "support/dbus/PlainSession.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void say(const std::string& text)
{
    std::fprintf(stderr, "parlane_bus_keeper: %s\n", text.c_str());
}

// The signals this process takes through `signals` (a signalfd) rather than by handlers.
sigset_t takenSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

int signals = -1;

// Starts `arguments` with the signals as a program expects them; `input` and `output` replace the standard ones
// when not -1, and `kept` stays open in the program.
pid_t start(const std::vector<std::string>& arguments, int input = -1, int output = -1, int kept = -1)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (input >= 0)
        ::dup2(input, STDIN_FILENO);
    if (output >= 0)
        ::dup2(output, STDOUT_FILENO);
    if (kept >= 0)
        ::fcntl(kept, F_SETFD, 0);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "parlane_bus_keeper: cannot run %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
}

// Reaps every child that ended; the status of `watched` when it was among them.
std::optional<int> reap(pid_t watched = 0)
{
    std::optional<int> status;
    int each = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &each, WNOHANG)) > 0;)
        if (pid == watched)
            status = each;
    return status;
}

// Every process below this one that is still running, parents before their children.
std::vector<pid_t> descendants()
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
            std::string stat;
            std::getline(in, stat);
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const auto end = stat.rfind(')');
            char state = 0;
            int parent = 0;
            if (end != std::string::npos && std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2 &&
                state != 'Z' && state != 'X')
                children.emplace(parent, pid);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found{::getpid()};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (auto [it, end] = children.equal_range(found[i]); it != end; ++it)
            found.push_back(it->second);
    found.erase(found.begin());
    return found;
}

std::string commandLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string line(std::istreambuf_iterator<char>(in), {});
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    return line;
}

// Waits until a signal comes, at most `ms`; the signal, 0 for none.
int nextSignal(int ms)
{
    pollfd ready{signals, POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0)
        return 0;
    signalfd_siginfo info{};
    if (::read(signals, &info, sizeof info) != sizeof info)
        return 0;
    return int(info.ssi_signo);
}

// Ends every process below this one and reaps them all. A process that forks while it is being ended leaves its
// child to this process, which finds and ends it in the next round.
void endAll()
{
    for (;;) {
        reap();
        const auto left = descendants();
        if (left.empty() && ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD)
            return;
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        nextSignal(50);
    }
}

std::string xmlText(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The bus's own folder, for its socket and configuration; removed at the end.
struct Folder {
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "parlane-bus-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

struct Bus {
    pid_t pid = -1;
    std::string address;
};

// Starts the bus and reads its address, as long as nobody asked this process to end.
Bus startBus(const Folder& folder, const std::filesystem::path& configuration,
             const std::optional<std::filesystem::path>& services, int input)
{
    std::filesystem::path config = std::filesystem::absolute(configuration);
    if (services) {
        config = folder.path / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                              << "  <include>" << xmlText(std::filesystem::absolute(configuration).string())
                              << "</include>\n  <servicedir>" << xmlText(std::filesystem::absolute(*services).string())
                              << "</servicedir>\n</busconfig>\n";
    }
    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0)
        return {};
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Bus bus;
    // Its own output, and that of the programs it starts, goes where the keeper's errors go.
    bus.pid = start({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                     "--address=unix:dir=" + folder.path.string(), "--print-address=" + std::to_string(address[1])},
                    null, STDERR_FILENO, address[1]);
    ::close(address[1]);
    ::close(null);
    for (;;) {
        pollfd ready[3] = {{address[0], POLLIN, 0}, {signals, POLLIN, 0}, {input, POLLIN, 0}};
        if (::poll(ready, input >= 0 ? 3 : 2, -1) < 0)
            continue;
        if (ready[1].revents) {
            const int signal = nextSignal(0);
            if (signal == SIGCHLD)
                reap();
            else if (signal != 0)
                break;
        }
        if (input >= 0 && ready[2].revents)
            break; // the test ended before its bus answered
        if (ready[0].revents) {
            char c = 0;
            const ssize_t got = ::read(address[0], &c, 1);
            if (got == 1 && c != '\n') {
                bus.address += c;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 1 && !bus.address.empty()) {
                ::close(address[0]);
                return bus;
            }
            say("dbus-daemon ended before it named its address (is the dbus-daemon package installed?)");
            break;
        }
    }
    ::close(address[0]);
    bus.address.clear();
    return bus;
}

// Keeps the bus until the test's end.
int serve(const Bus& bus)
{
    const std::string line = bus.address + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size()))
        return 1;
    for (;;) {
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0)
            continue;
        if (ready[0].revents) {
            char ignored[256];
            const ssize_t got = ::read(STDIN_FILENO, ignored, sizeof ignored);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                return 0;
        }
        if (ready[1].revents) {
            const int signal = nextSignal(0);
            if (signal == SIGCHLD)
                reap();
            else if (signal != 0)
                return 0;
        }
    }
}

// Runs the program on the bus until it ends; its status as a shell gives it.
int run(const Bus& bus, const std::vector<std::string>& program)
{
    parlane::testing::leaveDesktopSession(bus.address.c_str());
    const pid_t pid = start(program);
    for (;;) {
        const int signal = nextSignal(-1);
        if (signal == SIGCHLD) {
            if (const auto status = reap(pid)) {
                if (WIFEXITED(*status))
                    return WEXITSTATUS(*status);
                return 128 + WTERMSIG(*status);
            }
        } else if (signal != 0) {
            ::kill(pid, signal);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool running = arguments.size() >= 3 && arguments[1] == "--run";
    if (arguments.empty() || (!running && arguments.size() > 2)) {
        say("usage: parlane_bus_keeper <configuration> [<service folder>]\n"
            "       parlane_bus_keeper <configuration> --run <program> [<argument>...]");
        return 2;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t taken = takenSignals();
    ::sigprocmask(SIG_BLOCK, &taken, nullptr);
    signals = ::signalfd(-1, &taken, SFD_CLOEXEC);
    if (signals < 0) {
        say(std::string("no signalfd: ") + std::strerror(errno));
        return 1;
    }
    int status = 1;
    {
        const Folder folder;
        if (folder.path.empty()) {
            say(std::string("no folder for the bus: ") + std::strerror(errno));
            return 1;
        }
        std::optional<std::filesystem::path> services;
        if (!running && arguments.size() == 2)
            services = arguments[1];
        const Bus bus = startBus(folder, arguments[0], services, running ? -1 : STDIN_FILENO);
        if (!bus.address.empty()) {
            if (running) {
                status = run(bus, std::vector<std::string>(arguments.begin() + 2, arguments.end()));
                reap();
                bool left = false;
                for (pid_t pid : descendants()) {
                    if (pid == bus.pid)
                        continue;
                    say("left running by " + arguments[2] + ": " + std::to_string(pid) + " " + commandLine(pid));
                    left = true;
                }
                if (left && status == 0)
                    status = 1;
            } else {
                status = serve(bus);
            }
        }
        endAll();
    }
    return status;
}
