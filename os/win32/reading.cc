// What a reader of the day files needs from Win32: a directory's names, the local clock at any
// moment through the system's time-zone rules (those of the year in question), and a change
// notification of the alarm directory.
//
// Wine's change notification (8.0) fires for a file made, appended to through an open handle or
// by the C runtime, renamed or removed, and keeps a change made between two waits, so the wait
// needs no poll of its own there.
#include "os/win32/windows_lean.h"

#include <new>

#include "os/os.h"
#include "os/win32/local_time.h"

namespace tarvo {

namespace {

// FILETIME counts 100 ns from 1601-01-01; this many seconds lie before 1970-01-01.
constexpr int64_t kSecondsBeforeUnixEpoch = 11644473600LL;
// SYSTEMTIME ends with the year 30827; stay well inside it.
constexpr int64_t kLastConvertedSecond = 253402300799LL;  // 9999-12-31 23:59:59

// The local time of a universal time with the rules that this machine's zone has for a year
// (the system keeps the rules of each year where the zone changed them).
bool ToLocalWithRulesOf(WORD year, const SYSTEMTIME& utc, SYSTEMTIME* local) {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformationForYear(year, nullptr, &zone)) {
        return SystemTimeToTzSpecificLocalTime(&zone, &utc, local) != 0;
    }
    return SystemTimeToTzSpecificLocalTime(nullptr, &utc, local) != 0;
}

}  // namespace

uint32_t OsListDirectory(const char* directory, std::vector<std::string>* names) {
    if (directory == nullptr || names == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    names->clear();
    if (directory[0] == '\0') {
        return ERROR_PATH_NOT_FOUND;
    }
    try {
        std::string pattern = directory;
        const char last = pattern.back();
        if (last != '\\' && last != '/' && last != ':') {
            pattern += '\\';
        }
        pattern += '*';
        WIN32_FIND_DATAA data{};
        HANDLE search = FindFirstFileA(pattern.c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A drive's root has no "." and "..": when empty it matches nothing at all.
            return error == ERROR_FILE_NOT_FOUND ? 0 : error;
        }
        DWORD error = 0;
        do {
            const char* name = data.cFileName;
            if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) {
                names->emplace_back(name);
            }
        } while (FindNextFileA(search, &data));
        error = GetLastError();
        FindClose(search);
        if (error != ERROR_NO_MORE_FILES) {
            names->clear();
            return error;
        }
    } catch (const std::bad_alloc&) {
        names->clear();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

void OsUtcToLocalTime(int64_t utcSeconds, OsLocalTime* out) {
    *out = OsLocalTime{};
    if (utcSeconds < -kSecondsBeforeUnixEpoch || utcSeconds > kLastConvertedSecond) {
        return;
    }
    const uint64_t ticks = static_cast<uint64_t>(utcSeconds + kSecondsBeforeUnixEpoch) * 10000000;
    FILETIME universal{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&universal, &utc)) {
        return;
    }
    if (!ToLocalWithRulesOf(utc.wYear, utc, &local)) {
        return;
    }
    // Near the turn of the year the local year may be the other one, with rules of its own.
    if (local.wYear != utc.wYear && !ToLocalWithRulesOf(local.wYear, utc, &local)) {
        *out = OsLocalTime{};
        return;
    }
    LocalTimeFromSystemTime(local, out);
}

bool OsZoneAbbreviation(int64_t, char*, size_t, int64_t*) {
    return false;  // the system names its zones in words ("FLE Standard Time") only
}

OsHandle OsWatchDirectory(const char* directory) {
    if (directory == nullptr || directory[0] == '\0') {
        return nullptr;
    }
    HANDLE watch = FindFirstChangeNotificationA(
        directory, FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    return watch == INVALID_HANDLE_VALUE ? nullptr : watch;
}

int OsWaitForDirectoryChange(OsHandle watch, int timeoutMs) {
    if (watch == nullptr) {
        return -1;
    }
    const DWORD waited =
        WaitForSingleObject(watch, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (waited == WAIT_TIMEOUT) {
        return 0;
    }
    if (waited != WAIT_OBJECT_0) {
        return -1;
    }
    // Armed again before the caller looks: what changes from here on signals the next wait.
    return FindNextChangeNotification(watch) ? 1 : -1;
}

// A change notification tells no names from contents: the caller lists again at every change.
int OsDirectoryNamesChanged(OsHandle) {
    return 1;
}

namespace {

OsFileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return OsFileId{info.dwVolumeSerialNumber,
                    static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

}  // namespace

uint32_t OsOpenToRead(const char* path, bool noFollow, OsReadableFile* out) {
    *out = OsReadableFile{kOsRawNone, OsFileKind::kOther, 0, OsFileId{}};
    if (path == nullptr || path[0] == '\0') {
        return ERROR_FILE_NOT_FOUND;
    }
    // A directory opens only with backup semantics; a reparse point in the name's place is
    // opened itself rather than followed. Reading, renaming and removing stay open to others.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle = CreateFileA(path, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK) {
        out->kind = type == FILE_TYPE_PIPE   ? OsFileKind::kFifo
                    : type == FILE_TYPE_CHAR ? OsFileKind::kCharDevice
                                             : OsFileKind::kOther;
    } else if (!GetFileInformationByHandle(handle, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return error;
    } else if (noFollow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        out->kind = OsFileKind::kLink;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        out->kind = OsFileKind::kDirectory;
    } else {
        out->kind = OsFileKind::kRegular;
    }
    if (out->kind != OsFileKind::kRegular) {
        CloseHandle(handle);
        return 0;
    }
    out->file = reinterpret_cast<OsRawFile>(handle);
    out->size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    out->id = IdOf(info);
    return 0;
}

uint32_t OsInspectOpenFile(OsRawFile file, uint64_t* size, OsFileId* id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &info)) {
        return GetLastError();
    }
    *size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    *id = IdOf(info);
    return 0;
}

uint32_t OsIdentityOfPath(const char* path, OsFileId* id) {
    OsReadableFile opened{};
    const uint32_t error = OsOpenToRead(path, false, &opened);
    if (error != 0) {
        return error;
    }
    if (opened.file != kOsRawNone) {
        OsRawClose(opened.file);
    }
    *id = opened.id;
    return 0;
}

// The system's allocated ranges are not asked: every byte is read.
uint64_t OsNextDataAt(OsRawFile, uint64_t offset, uint64_t) {
    return offset;
}

void OsCloseDirectoryWatch(OsHandle watch) {
    if (watch != nullptr) {
        FindCloseChangeNotification(watch);
    }
}

}  // namespace tarvo
