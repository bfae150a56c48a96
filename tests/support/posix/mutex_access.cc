/*
 * Describes the file behind a named mutex as short strings, and plants files, links, FIFOs or
 * directories at that file's path. All the functions that take a mutex name reach the path through
 * LockFile. PlantAtLockFile needs the path and its ".other" neighbour to be free, so
 * RemoveMutexLeftovers has to run between two plantings.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/mutex_access.h"

namespace testutil {

namespace {

// The mutex's lock file lies in the directory of POSIX shared objects.
std::string LockFile(const char* name) {
    // No separator is added, so the name must bring its own slash: "/abc" gives "/dev/shm/abc".
    return std::string("/dev/shm") + name;
}

}  // namespace

std::string DescribeMutexAccess(const char* name) {
    return DescribeFileAccess(LockFile(name).c_str());
}

std::string DescribeSharedWordAccess(const char*) {
    return "none";
}

std::string DescribeFileAccess(const char* path) {
    struct stat info {};
    // lstat does not follow links, so a symlink is "not-a-file" even when it points at a regular
    // file.
    if (lstat(path, &info) != 0) {
        return "error " + std::to_string(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return "not-a-file";
    }
    char text[64];
    std::snprintf(text, sizeof text, "file owner=%u mode=%04o", static_cast<unsigned>(info.st_uid),
                  static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

std::string CurrentAccount() {
    return std::to_string(geteuid());
}

bool FileSystemKeepsAccessLists(const char*) {
    return false;
}

void RemoveMutexLeftovers(const char* name) {
    const std::string path = LockFile(name);
    // unlink does not remove a directory, so rmdir takes over; it removes only an empty one.
    // Failures are ignored, so a name with nothing left behind is fine.
    if (unlink(path.c_str()) != 0) {
        rmdir(path.c_str());
    }
    unlink((path + ".other").c_str());
}

bool PlantAtLockFile(const char* name, const std::string& what) {
    const std::string path = LockFile(name);
    const std::string other = path + ".other";
    const size_t space = what.find(' ');
    const std::string kind = what.substr(0, space);
    // The mode is read as octal after the space: "file 0640" gives kind "file" and mode 0640, and
    // a bare "file" gives mode 0. A FIFO or directory ignores it.
    const mode_t mode =
        space == std::string::npos
            ? 0
            : static_cast<mode_t>(std::strtoul(what.c_str() + space + 1, nullptr, 8));
    if (kind == "fifo") {
        return mkfifo(path.c_str(), 0644) == 0;
    }
    if (kind == "directory") {
        return mkdir(path.c_str(), 0755) == 0;
    }
    const std::string& file = kind == "file" ? path : other;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return false;
    }
    // The process's creation mask trims the mode given to open but not the one given to fchmod, so
    // the file gets exactly the mode asked for.
    bool made = fchmod(fd, mode) == 0;
    close(fd);
    if (kind == "hard-link") {
        return made && link(other.c_str(), path.c_str()) == 0;
    }
    if (kind == "symlink") {
        return made && symlink(other.c_str(), path.c_str()) == 0;
    }
    return made && kind == "file";
}

// Looks at the path itself (empty suffix) or at a neighbour such as ".other". After planting
// "hard-link 0600" both read "file mode=0600 links=2".
std::string DescribeLockPath(const char* name, const char* suffix) {
    struct stat info {};
    if (lstat((LockFile(name) + suffix).c_str(), &info) != 0) {
        return errno == ENOENT ? "none" : "error " + std::to_string(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return "symlink";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "fifo";
    }
    if (S_ISDIR(info.st_mode)) {
        return "directory";
    }
    if (!S_ISREG(info.st_mode)) {
        return "other";
    }
    char text[64];
    std::snprintf(text, sizeof text, "file mode=%04o links=%u",
                  static_cast<unsigned>(info.st_mode & 07777),
                  static_cast<unsigned>(info.st_nlink));
    return text;
}

// Returns the mask that was in force, so that the caller can put it back; the mask holds for the
// whole process.
unsigned SetFileCreationMask(unsigned mask) {
    return static_cast<unsigned>(umask(static_cast<mode_t>(mask)));
}

}  // namespace testutil
