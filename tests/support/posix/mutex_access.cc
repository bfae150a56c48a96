#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/mutex_access.h"

namespace testutil {

namespace {

// The mutex's lock file lies in the directory of POSIX shared objects.
std::string LockFile(const char* name) {
    return std::string("/dev/shm") + name;
}

}  // namespace

std::string DescribeMutexAccess(const char* name) {
    return DescribeFileAccess(LockFile(name).c_str());
}

std::string DescribeFileAccess(const char* path) {
    struct stat info {};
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
    unlink(LockFile(name).c_str());
}

}  // namespace testutil
