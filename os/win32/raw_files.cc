// Raw file handles on Win32: CreateFileA with the file-specific read-data and write-data
// rights, synchronous access, and transfers with or without an overlapped-operation record.
#include <windows.h>

#include "os/os.h"

namespace tarvo {

namespace {

HANDLE Native(OsRawFile file) {
    return reinterpret_cast<HANDLE>(file);
}

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED record{};
    record.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    record.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return record;
}

}  // namespace

OsRawFile OsRawOpen(const char* path, uint32_t access, uint32_t share, uint32_t disposition) {
    if (path == nullptr || path[0] == '\0') {
        return kOsRawNone;
    }
    DWORD rights = 0;
    if (access & kOsRawReadData) {
        rights |= FILE_READ_DATA;
    }
    if (access & kOsRawWriteData) {
        rights |= FILE_WRITE_DATA;
    }
    DWORD shareMode = 0;
    if (share & kOsRawShareRead) {
        shareMode |= FILE_SHARE_READ;
    }
    if (share & kOsRawShareWrite) {
        shareMode |= FILE_SHARE_WRITE;
    }
    HANDLE handle = CreateFileA(path, rights, shareMode, nullptr, disposition, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kOsRawNone;
    }
    return reinterpret_cast<OsRawFile>(handle);
}

uint32_t OsRawSeek(OsRawFile file, int32_t distance, int origin) {
    DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    return SetFilePointer(Native(file), distance, nullptr, method);
}

int OsRawRead(OsRawFile file, void* buffer, uint32_t count, uint32_t* transferred) {
    DWORD done = 0;
    BOOL ok = ReadFile(Native(file), buffer, count, &done, nullptr);
    *transferred = done;
    return ok ? 1 : 0;
}

int OsRawWrite(OsRawFile file, const void* data, uint32_t count, uint32_t* transferred) {
    DWORD done = 0;
    BOOL ok = WriteFile(Native(file), data, count, &done, nullptr);
    *transferred = done;
    return ok ? 1 : 0;
}

int OsRawReadAt(OsRawFile file, void* buffer, uint32_t count, uint64_t offset,
                uint32_t* transferred) {
    OVERLAPPED record = At(offset);
    DWORD done = 0;
    // With the record, a read at or behind the end of the file fails (ERROR_HANDLE_EOF).
    BOOL ok = ReadFile(Native(file), buffer, count, &done, &record);
    *transferred = done;
    return ok ? 1 : 0;
}

int OsRawWriteAt(OsRawFile file, const void* data, uint32_t count, uint64_t offset,
                 uint32_t* transferred) {
    OVERLAPPED record = At(offset);
    DWORD done = 0;
    BOOL ok = WriteFile(Native(file), data, count, &done, &record);
    *transferred = done;
    return ok ? 1 : 0;
}

// -1 is no handle here, though Win32 reads it as the process's own pseudo-handle.
int OsRawClose(OsRawFile file) {
    return file != kOsRawNone && CloseHandle(Native(file)) ? 1 : 0;
}

}  // namespace tarvo
