// Files on Win32: the append stream of the day's file, the existence test, and the runtime's
// low-level descriptors for the purge's stamp.
//
// The alarm directory may be writable by other accounts. An open that would go through a
// reparse point (a symbolic link or junction) in the file's place, or reach a directory or a
// device, is refused.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdio>

#include "os/os.h"

namespace tarvo {

namespace {

// True when nothing is at the path, or an ordinary file that is no reparse point.
bool PlainFileOrAbsent(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

}  // namespace

std::FILE* OsOpenAppendStream(const char* path) {
    const int fd = OsOpenAppendFile(path);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "ab");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

int OsOpenAppendFile(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return -1;
    }
    if (!PlainFileOrAbsent(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // Shared with readers and writers. The handle may only append (FILE_APPEND_DATA without
    // FILE_WRITE_DATA): the system puts each write whole at the end of the file, whatever other
    // writers do, so that a record written without the mutex (after its wait's bound) still
    // lands in one piece.
    HANDLE handle =
        CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    return fd;
}

std::FILE* OsStreamOverFile(int fd) {
    // The stream gets a descriptor of its own, so that its close leaves this one open.
    int own = fd >= 0 ? _dup(fd) : -1;
    if (own < 0) {
        return nullptr;
    }
    std::FILE* stream = _fdopen(own, "ab");
    if (stream == nullptr) {
        _close(own);
    }
    return stream;
}

uint32_t OsLastError() {
    return GetLastError();
}

int OsFileExists(const char* path) {
    return path != nullptr && path[0] != '\0' && _access(path, 0) == 0;
}

// A FIFO does not exist here, but a path may still name a device (CON, NUL) or a named pipe
// (\\.\pipe\...) whose read would wait for ever: only a disk file is read.
std::FILE* OsOpenReadStream(const char* path, int textMode) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    // The sharing of fopen: other readers and writers may have the file open meanwhile.
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             _O_RDONLY | (textMode != 0 ? _O_TEXT : _O_BINARY));
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, textMode != 0 ? "r" : "rb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

int OsLowOpen(const char* path, int flags, int share, int permission) {
    if (path == nullptr || path[0] == '\0' || !PlainFileOrAbsent(path)) {
        return -1;
    }
    int fd = -1;
    if (_sopen_s(&fd, path, flags, share, permission) != 0 || fd < 0) {
        return -1;
    }
    // Names such as CON or NUL open devices, not files.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        _close(fd);
        return -1;
    }
    return fd;
}

int OsLowRead(int fd, void* buffer, unsigned count) {
    return _read(fd, buffer, count);
}

int OsLowWrite(int fd, const void* buffer, unsigned count) {
    return _write(fd, buffer, count);
}

long OsLowSeek(int fd, long offset, int origin) {
    return _lseek(fd, offset, origin);
}

int OsLowClose(int fd) {
    return _close(fd) == 0 ? 0 : -1;
}

int OsUnlink(const char* path) {
    return path != nullptr && path[0] != '\0' && _unlink(path) == 0 ? 0 : -1;
}

}  // namespace tarvo
