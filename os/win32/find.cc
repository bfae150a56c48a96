// File search on Win32: FindFirstFileA and FindNextFileA, with the last-write time turned
// into local FAT date and time.
#include <windows.h>

#include <cstring>

#include "os/os.h"

namespace tarvo {

namespace {

// Both search functions fill their result here. Clearing the record first leaves fatDate and
// fatTime at zero when the time cannot be converted.
void Fill(const WIN32_FIND_DATAA& data, OsFindMatch* match) {
    std::memset(match, 0, sizeof *match);
    static_assert(sizeof match->name >= sizeof data.cFileName, "the full name fits");
    static_assert(sizeof match->shortName >= sizeof data.cAlternateFileName, "the alias fits");
    std::memcpy(match->name, data.cFileName, sizeof data.cFileName);
    match->name[sizeof match->name - 1] = '\0';
    std::memcpy(match->shortName, data.cAlternateFileName, sizeof data.cAlternateFileName);
    match->shortName[sizeof match->shortName - 1] = '\0';
    // Only the low 32 bits are kept: a file of 4294967306 bytes gives 10.
    match->sizeLow = data.nFileSizeLow;
    FILETIME local{};
    WORD date = 0;
    WORD time = 0;
    // FAT dates begin in 1980, so an earlier write time makes the second conversion fail and
    // fatValid false.
    match->fatValid = FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) &&
                      FileTimeToDosDateTime(&local, &date, &time);
    if (match->fatValid) {
        match->fatDate = date;
        match->fatTime = time;
    }
}

}  // namespace

OsHandle OsFindFirst(const char* pattern, OsFindMatch* match) {
    if (pattern == nullptr || pattern[0] == '\0' || match == nullptr) {
        return nullptr;
    }
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA(pattern, &data);
    // Failure becomes null, the one value callers need to test, and match stays untouched.
    if (search == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    Fill(data, match);
    return search;
}

int OsFindNext(OsHandle search, OsFindMatch* match) {
    if (search == nullptr || search == INVALID_HANDLE_VALUE || match == nullptr) {
        return 0;
    }
    WIN32_FIND_DATAA data{};
    // The end of the search and an error both give 0; match then keeps the previous entry, and the
    // handle still has to be closed.
    if (!FindNextFileA(search, &data)) {
        return 0;
    }
    Fill(data, match);
    return 1;
}

// Accepts the null of a failed OsFindFirst, so callers can close unconditionally.
void OsFindClose(OsHandle search) {
    if (search != nullptr && search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
}

}  // namespace tarvo
