// The find operations of the purge: a search for file names matching a pattern, one match at a
// time, into a record that the caller chooses once for the whole process.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "os/seams.h"

namespace tarvo {

// One match of a search, with the open search kept in the record itself.
struct FindRecord {
    // The open search: the platform's search handle in the first bytes (copied in as it is),
    // 0 when there is none.
    unsigned char reserved[21];
    unsigned char attribute;  // not filled by the find operations
    uint16_t time;            // last-write time in local time, FAT format
    uint16_t date;            // last-write date in local time, FAT format
    uint32_t size;            // low 32 bits of the size in bytes
    // The match's name, NUL-terminated: the full name when it has at most 12 characters, else
    // its short alias. Where the platform has no aliases, the full name.
    char name[kOsFindNameSize];
};

// From now on the find operations fill this record. Returns 0.
int SetFindRecord(FindRecord* record);

// Starts a search for the pattern ("*" as the wildcard, letter case ignored). 0 when a match
// was found and the record filled; the search then stays open in the record. -1 when nothing
// matches (the record is left as it was) or when the match's last-write time cannot be given
// in FAT format (the search is then closed and cleared).
int16_t FindFirstMatch(const char* pattern);

// Continues the search stored in the record: 0 and the record filled, or -1 when there is no
// further match (the search is then closed and cleared), with the same handling of times.
int16_t FindNextMatch();

// The full name of the match last filled into the record, whatever its field holds: the name
// to remove the file by. An alias is no safe name for that: where the file system makes its
// aliases by a hash of the full name (or another system's share shows them), two files may
// share one, and a removal by it takes whichever the name reaches first.
const char* FindMatchFullName();

// Closes and clears the stored search, if there is one. Returns 0.
int EndFindMatch();

// The find operations start every search through the seam FindFirst (os/seams.h), which
// starts out at the sequence cache's lookup (SequenceCacheFindFirst); tests record the patterns
// that a purge pass looks up through it.

}  // namespace tarvo
