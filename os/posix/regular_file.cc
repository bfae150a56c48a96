#include "os/posix/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo {

int OpenWithoutFollowing(const char* path, int flags, mode_t mode) {
    return open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
}

namespace {

// The descriptor when it is one of a regular file, else -1 (and it is closed).
int KeepIfRegular(int fd, struct stat* info) {
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;  // not a file that can be written like one
        return -1;
    }
    if (info != nullptr) {
        *info = status;
    }
    return fd;
}

}  // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode, struct stat* info) {
    return KeepIfRegular(OpenWithoutFollowing(path, flags, mode), info);
}

int OpenRegularTarget(const char* path, int flags) {
    return KeepIfRegular(open(path, flags | O_CLOEXEC | O_NONBLOCK), nullptr);
}

bool IsRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace tarvo
