// The day's file on POSIX: its append stream and the existence test before each piece.
//
// The alarm directory may be writable by other accounts, so nothing the logger writes may
// follow a symbolic link planted there: the open refuses a link in the file's place, and only a
// regular file is written.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "os/posix/regular_file.h"

namespace tarvo {

namespace {

// The stream's writes go to its descriptor, which its close leaves open. A short count tells
// the stream of a failure, with errno as the write left it.
ssize_t WriteToDescriptor(void* cookie, const char* bytes, size_t count) {
    int fd = 0;
    std::memcpy(&fd, &cookie, sizeof fd);
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int LeaveDescriptorOpen(void* /*cookie*/) {
    return 0;
}

}  // namespace

uint32_t OsLastError() {
    return static_cast<uint32_t>(errno);
}

std::FILE* OsOpenAppendStream(const char* path) {
    int fd = OsOpenAppendFile(path);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "ab");
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

int OsOpenAppendFile(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    return OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
}

std::FILE* OsStreamOverFile(int fd) {
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    // The descriptor travels in the cookie's own bits: the stream needs nothing allocated.
    void* cookie = nullptr;
    static_assert(sizeof fd <= sizeof cookie, "a descriptor fits a pointer");
    std::memcpy(&cookie, &fd, sizeof fd);
    cookie_io_functions_t functions{};
    functions.write = WriteToDescriptor;
    functions.close = LeaveDescriptorOpen;
    return fopencookie(cookie, "ab", functions);
}

int OsAppendStreamHoldsItsName() {
    return 0;  // unlink(2) and rename(2) never wait for a close
}

int OsFileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return 0;
    }
    return access(path, F_OK) == 0 ? 1 : 0;
}

}  // namespace tarvo
