/*
 * Runs a function in a forked child while the file's directory is read-only, since deleting a file
 * needs write permission on its directory, not on the file. The parent restores the directory's
 * mode afterwards.
 */
#include "tests/support/undeletable.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testutil {

int RunWithUndeletableFile(const std::string& path, int (*body)()) {
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || chmod(path.c_str(), 0666) != 0 ||
        chmod(directory.c_str(), 0555) != 0) {
        return kCannotMakeUndeletable;
    }
    // Otherwise buffered output would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // A child that hangs is ended by SIGALRM after 30 seconds, and the result is then -1.
        alarm(30);
        // Root ignores directory permissions, so it must step down. The group goes first, because
        // setgid is no longer permitted after setuid.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(kCannotMakeUndeletable);
        }
        _exit(body());
    }
    int status = 0;
    bool waited = child > 0 && waitpid(child, &status, 0) == child;
    chmod(directory.c_str(), info.st_mode & 07777);
    if (!waited) {
        return kCannotMakeUndeletable;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testutil
