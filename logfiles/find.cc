// The find operations keep their open search inside the chosen record, so that the record
// alone says whether a search is still open.
#include "logfiles/find.h"

#include <cstdint>
#include <cstring>

#include "logfiles/sequence_cache.h"
#include "os/os.h"

namespace tarvo {

namespace {

static_assert(sizeof(OsHandle) <= 21, "the search handle fits the reserved area");

struct FindState {
    // The record that the find operations fill, chosen process-wide with SetFindRecord: by the
    // purge pass under the machine-wide mutex, or by a program that searches from one thread.
    FindRecord* record = nullptr;
    // The full name of the match last filled into the record: the record holds only an alias
    // of a long name, which may name another file (FindMatchFullName).
    char fullName[sizeof OsFindMatch{}.name] = {};
};

constinit FindState findState;

// The platform's value of a failed search start, which never names an open search.
OsHandle InvalidSearch() {
    return reinterpret_cast<OsHandle>(static_cast<intptr_t>(-1));
}

// The length of a text in a field of the given size, never reading past the field.
size_t BoundedLength(const char* text, size_t size) {
    const void* end = std::memchr(text, '\0', size);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
}

OsHandle StoredSearch(const FindRecord* record) {
    OsHandle search = nullptr;
    std::memcpy(&search, record->reserved, sizeof search);
    return search;
}

void StoreSearch(FindRecord* record, OsHandle search) {
    std::memcpy(record->reserved, &search, sizeof search);
}

// Fills the record from a match. A last-write time that FAT cannot hold ends the search.
int16_t FillRecord(FindRecord* record, OsHandle search, const OsFindMatch& match) {
    if (!match.fatValid) {
        OsFindClose(search);
        StoreSearch(record, nullptr);
        return -1;
    }
    std::memcpy(findState.fullName, match.name, sizeof findState.fullName);
    findState.fullName[sizeof findState.fullName - 1] = '\0';
    record->time = match.fatTime;
    record->date = match.fatDate;
    record->size = match.sizeLow;
    std::memset(record->name, 0, sizeof record->name);
    // A long name is replaced by its short alias. Without an alias (POSIX, or a volume that
    // makes none) the full name stands, if the field can hold it; a name that does not fit
    // leaves the field empty rather than cut, so that no other file is ever named by it.
    size_t fullLength = BoundedLength(match.name, sizeof match.name);
    const char* source =
        (fullLength <= 12 || match.shortName[0] == '\0') ? match.name : match.shortName;
    size_t length =
        BoundedLength(source, source == match.name ? sizeof match.name : sizeof match.shortName);
    if (length < sizeof record->name) {
        std::memcpy(record->name, source, length);
    }
    return 0;
}

}  // namespace

TARVO_SEAMS_logfiles(TARVO_SEAM_DEFINE)

    int SetFindRecord(FindRecord* record) {
    findState.record = record;
    return 0;
}

int16_t FindFirstMatch(const char* pattern) {
    FindRecord* record = findState.record;
    if (record == nullptr || pattern == nullptr) {
        return -1;
    }
    OsFindMatch match{};
    OsHandle search = seamFindFirst.Get()(pattern, &match);
    if (search == nullptr || search == InvalidSearch()) {
        return -1;
    }
    StoreSearch(record, search);
    return FillRecord(record, search, match);
}

int16_t FindNextMatch() {
    FindRecord* record = findState.record;
    if (record == nullptr) {
        return -1;
    }
    OsHandle search = StoredSearch(record);
    if (search == nullptr || search == InvalidSearch()) {
        return -1;
    }
    OsFindMatch match{};
    if (!OsFindNext(search, &match)) {
        OsFindClose(search);
        StoreSearch(record, nullptr);
        return -1;
    }
    return FillRecord(record, search, match);
}

const char* FindMatchFullName() {
    return findState.fullName;
}

int EndFindMatch() {
    FindRecord* record = findState.record;
    if (record == nullptr) {
        return 0;
    }
    OsHandle search = StoredSearch(record);
    if (search != nullptr && search != InvalidSearch()) {
        OsFindClose(search);
        StoreSearch(record, nullptr);
    }
    return 0;
}

}  // namespace tarvo
