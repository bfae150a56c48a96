// The day's file on POSIX: its append stream, a sequence's one append through it, and the
// existence test before that append.
//
// The alarm directory may be writable by other accounts, so nothing the logger writes may
// follow a symbolic link planted there: the open refuses a link in the file's place, and only a
// regular file is written.
#include <errno.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "os/posix/regular_file.h"
#include "os/posix/write_whole.h"

namespace tarvo {

uint32_t OsLastError() {
    return static_cast<uint32_t>(errno);
}

namespace {

// A stream that appends over fd and owns it; fd is closed when no stream can be made.
std::FILE* AppendStreamOwning(int fd) {
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "ab");
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

}  // namespace

std::FILE* OsOpenAppendStream(const char* path) {
    return AppendStreamOwning(OsOpenAppendFile(path));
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
    // The stream gets a descriptor of its own, so that its close leaves this one open; both
    // share the one open file and its O_APPEND.
    return AppendStreamOwning(fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

size_t OsAppendToStream(std::FILE* stream, const void* bytes, size_t count) {
    const int fd = stream != nullptr && __fpending(stream) == 0 ? fileno(stream) : -1;
    if (fd < 0) {
        return stream != nullptr ? std::fwrite(bytes, 1, count, stream) : 0;
    }
    const char* text = static_cast<const char*>(bytes);
    const size_t done = WriteAsMuchAs(fd, text, count);
    // What did not go out is left to the stream: its flush tries once more, and tells.
    return done == count ? done : done + std::fwrite(text + done, 1, count - done, stream);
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
