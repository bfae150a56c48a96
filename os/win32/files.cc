// Files on Win32: the append stream of the day's file, the existence test, the stamps of files
// by name, and the runtime's low-level descriptors for the purge's stamp.
//
// The alarm directory may be writable by other accounts. An open that would go through a
// reparse point (a symbolic link or junction) in the file's place, or reach a directory or a
// device, is refused.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "os/os.h"

namespace tarvo {

namespace {

// FILETIME counts 100 ns from 1601-01-01; this many of them lie before 1970-01-01.
constexpr int64_t kFileTimeToUnixEpoch = 116444736000000000LL;

uint64_t Ticks(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int64_t FileTimeToUnixNs(const FILETIME& time) {
    return (static_cast<int64_t>(Ticks(time)) - kFileTimeToUnixEpoch) * 100;
}

// True when nothing is at the path, or an ordinary file that is no reparse point.
bool PlainFileOrAbsent(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Opens the file for appending, made when missing, and gives its runtime descriptor, or -1 with
// the system's error. The handle may append only (FILE_APPEND_DATA without FILE_WRITE_DATA):
// every write lands at the end, whole. A reparse point in the file's place is opened itself
// (FILE_FLAG_OPEN_REPARSE_POINT), not followed, and refused on the handle, as are a directory
// and a device: no second look-up by name, which the name's owner could answer otherwise
// than the open. Readers and writers share the file, as fopen shares it; removing or renaming
// it waits for the close (no FILE_SHARE_DELETE), as it always did.
int OpenPlainFileForAppend(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return -1;
    }
    HANDLE handle = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);  // what the system answers for a directory there
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
    return fd;
}

}  // namespace

std::FILE* OsOpenAppendStream(const char* path) {
    const int fd = OpenPlainFileForAppend(path);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "ab");
    if (stream == nullptr) {
        _close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return stream;
}

size_t OsAppendToStream(std::FILE* stream, const void* bytes, size_t count) {
    return stream != nullptr ? std::fwrite(bytes, 1, count, stream) : 0;
}

int OsAppendStreamHoldsItsName() {
    return 1;  // opened without FILE_SHARE_DELETE: DeleteFile and MoveFile fail until the close
}

int OsOpenAppendFile(const char* path) {
    return OpenPlainFileForAppend(path);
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

// A look-up by name alone: opening the file and asking its handle (GetFileInformationByHandle)
// would cost an open, a close and, for the volume's serial, a question to the mount manager.
// What the name gives: the size, the times and the attributes. Without a file index the
// creation time tells which file it is: one made anew, or put in the file's place by a rename,
// is created later. The one exception is the system's tunnelling of names (a file created
// within seconds under a name just removed or renamed away takes over the old creation time):
// a file so put in place with the size, last write time and attributes of the one it replaced
// passes for it. Within the granularity of a change of the stamp's times, the marks never
// trust a stamp (file_mark.cc).
OsFileStamp OsStatFile(const char* path) {
    OsFileStamp stamp{};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path == nullptr || path[0] == '\0' ||
        !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        return stamp;
    }
    stamp.exists = 1;
    stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modifiedNs = FileTimeToUnixNs(data.ftLastWriteTime);
    const int64_t createdNs = FileTimeToUnixNs(data.ftCreationTime);
    stamp.changedNs = createdNs > stamp.modifiedNs ? createdNs : stamp.modifiedNs;
    stamp.identity = Ticks(data.ftCreationTime);
    stamp.attributes = data.dwFileAttributes;
    return stamp;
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

uint32_t OsReplaceFileWhole(const char* path, const void* data, size_t size) {
    // The new file's name is this process's own, so that two writers never share it.
    const std::string fresh =
        std::string(path) + "." + std::to_string(GetCurrentProcessId()) + ".new";
    HANDLE file = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    DWORD error = 0;
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size && error == 0;) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, piece, &written, nullptr) || written == 0) {
            error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        }
        done += written;
    }
    if (error == 0 && !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    CloseHandle(file);
    if (error == 0 &&
        !MoveFileExA(fresh.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != 0) {
        DeleteFileA(fresh.c_str());
    }
    return error;
}

bool OsErrorIsMissingFile(uint32_t error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace tarvo
