#include "os/process_io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tarvo {

void OsSetBinaryStandardOutput() {}  // POSIX streams never translate line ends

// A signal's interruption leaves the unslept time in rest, so the loop sleeps only the remainder.
void OsSleepMs(int milliseconds) {
    timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
}

bool OsStandardInputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool OsStandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

OsUserIds OsProcessUserIds() {
    return OsUserIds{static_cast<uint32_t>(getuid()), static_cast<uint32_t>(geteuid())};
}

bool OsHasPager() {
    return true;
}

namespace {

// Whether the shell reads the command as plain words: nothing but letters, digits, blanks and
// characters that no shell gives a meaning of its own.
bool PlainWords(const std::string& command) {
    return std::all_of(command.begin(), command.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr(" \t/._-+,:@%", c) != nullptr;
    });
}

// Whether the program can be run: a name with "/" is the path itself, another the first regular
// file of that name in a directory of PATH (an empty entry is the current directory). 0, ENOENT
// when there is none, EACCES when the one found may not be run.
uint32_t FindProgram(const std::string& program) {
    const auto runnable = [](const std::string& path) -> uint32_t {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            return static_cast<uint32_t>(errno);
        }
        if (!S_ISREG(st.st_mode)) {
            return EACCES;
        }
        return access(path.c_str(), X_OK) == 0 ? 0 : static_cast<uint32_t>(errno);
    };
    if (program.find('/') != std::string::npos) {
        return runnable(program);
    }
    const char* path = getenv("PATH");
    const std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    uint32_t found = ENOENT;
    for (size_t at = 0; at <= directories.size();) {
        size_t colon = directories.find(':', at);
        if (colon == std::string::npos) {
            colon = directories.size();
        }
        const std::string directory = directories.substr(at, colon - at);
        const uint32_t error = runnable((directory.empty() ? "." : directory) + "/" + program);
        if (error == 0) {
            return 0;
        }
        if (error != ENOENT && error != ENOTDIR) {
            found = error;  // there, but not to be run: told unless a later one is
        }
        at = colon + 1;
    }
    return found;
}

}  // namespace

uint32_t OsStartPager(const OsPagerStart& start, OsPager* pager) {
    if (!start.direct && PlainWords(start.command)) {
        const size_t first = start.command.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const size_t end = start.command.find_first_of(" \t", first);
            const std::string program = start.command.substr(first, end - first);
            if (const uint32_t error = FindProgram(program); error != 0) {
                return error;
            }
        }
    }
    // The pager's environment: this process's, less the variables removed or set anew, and
    // those set.
    std::vector<std::string> added;
    for (const auto& [name, value] : start.set) {
        added.push_back(name + "=" + value);
    }
    std::vector<char*> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::string name(*entry, equals != nullptr ? equals - *entry : std::strlen(*entry));
        const bool replaced =
            std::find(start.unset.begin(), start.unset.end(), name) != start.unset.end() ||
            std::any_of(start.set.begin(), start.set.end(),
                        [&name](const auto& set) { return set.first == name; });
        if (!replaced) {
            environment.push_back(*entry);
        }
    }
    for (std::string& entry : added) {
        environment.push_back(entry.data());
    }
    environment.push_back(nullptr);
    std::string shell = "sh", dashC = "-c", command = start.command;
    std::vector<char*> arguments;
    if (start.direct) {
        arguments = {command.data(), nullptr};
    } else {
        arguments = {shell.data(), dashC.data(), command.data(), nullptr};
    }

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return static_cast<uint32_t>(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::fflush(stdout);
    pid_t child = 0;
    int error = posix_spawn(&child, start.direct ? command.c_str() : "/bin/sh", &actions,
                            &attributes, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[0]);
    if (error != 0) {
        close(pipeEnds[1]);
        return static_cast<uint32_t>(error);
    }
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(pipeEnds[1], STDOUT_FILENO) < 0) {
        error = errno;
        close(pipeEnds[1]);  // the pager reads the end of its input, and goes
        if (saved >= 0) {
            close(saved);
        }
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return static_cast<uint32_t>(error);
    }
    close(pipeEnds[1]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    pager->process = child;
    pager->savedOutput = saved;
    pager->running = true;
    return 0;
}

void OsWaitPager(OsPager* pager) {
    if (!pager->running) {
        return;
    }
    std::fflush(stdout);  // fails (EPIPE) when the pager quit before the end: nothing is lost
    dup2(pager->savedOutput, STDOUT_FILENO);  // the pipe's last writing end closes
    close(pager->savedOutput);
    const auto child = static_cast<pid_t>(pager->process);
    kill(child, SIGCONT);  // a pager stopped by the terminal goes on to read the end
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    pager->running = false;
    pager->savedOutput = -1;
}

}  // namespace tarvo
