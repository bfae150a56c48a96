/*
 * Opens a path without following a link in its last component or waiting on a FIFO, then lets
 * fstat judge the open descriptor rather than the path, which could be swapped meanwhile.
 */
#include "platform/posix/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

int OpenWithoutFollowing(const char* path, int flags, mode_t mode) {
    return open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
}

int OpenRegularFile(const char* path, int flags, mode_t mode, struct stat* info) {
    int fd = OpenWithoutFollowing(path, flags, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        // Set after close, which may itself change errno.
        errno = EINVAL;  // not a file that can be written like one
        return -1;
    }
    if (info != nullptr) {
        *info = status;
    }
    return fd;
}

bool IsRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}
