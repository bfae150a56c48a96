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

#include "os/os.h"
#include "os/posix/regular_file.h"

uint32_t OsLastError() {
    return static_cast<uint32_t>(errno);
}

std::FILE* OsOpenAppendStream(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "ab");
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

int OsFileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return 0;
    }
    return access(path, F_OK) == 0 ? 1 : 0;
}
