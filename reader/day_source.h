// One day file read through a window: the file is open while it is read, and only the bytes
// of the entry being taken (a record is at most 199 bytes, an unparsed run is kept up to its
// cap) and the read ahead of it are held, whatever the size of the file.
//
// A run of NUL bytes (a hole of a sparse copy, a preallocated tail) is one entry of kind gap:
// its offset and its length, counted without being held, and a hole that the system can tell
// is stepped over without being read. An unparsed run keeps its first kUnparsedKept bytes; the
// rest of it is counted in the entry's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "logfiles/day_file_reader.h"
#include "os/os.h"
#include "reader/moments.h"
#include "services/nls_format.h"

namespace tarvo {

// The bytes read at a time, and what an unparsed entry keeps of its bytes.
inline constexpr size_t kSourceChunk = size_t{1} << 20;
inline constexpr size_t kUnparsedKept = size_t{64} << 10;

// One day file: its path, the date of its name, the open file and the window over it.
struct Source {
    std::string path;
    int day = 0;
    bool inDirectory = false;  // listed: a link in its place is not followed
    bool refused = false;      // could not be opened or read, or is no regular file: told once

    OsRawFile file = kOsRawNone;
    bool opened = false;  // the file was opened once: id is who it was
    OsFileId id{};
    uint64_t size = 0;             // the file's size when last looked at
    uint64_t stopAt = UINT64_MAX;  // read no further than this offset (a piece of the file)

    // The bytes of the file from windowStart on; parsed of them are taken by entries.
    std::string window;
    uint64_t windowStart = 0;
    size_t parsed = 0;
    size_t clearUntil = 0;  // the window holds no NUL from parsed up to here
    DayFileMoment lastMoment{};
    RealClock clock;  // the moments of the entries taken so far

    // An unparsed run longer than a window: the bytes it keeps, its offset and its length.
    std::string unparsed;
    uint64_t unparsedAt = 0, unparsedLength = 0;
    bool inUnparsed = false;

    uint64_t Next() const { return windowStart + parsed; }  // the offset of the next entry
    uint64_t End() const { return windowStart + window.size(); }
};

// Opens the source when it is not open. 0 when it is open; else *why says why not: the system's
// error, or the kind of what its name stands for (not a regular file), and it stays closed.
// *skipped: a name of a directory that is no regular file (not a failure of the reading).
uint32_t OpenSource(Source* source, std::string* why, bool* skipped);
// Closes the source; where its next entry starts stays known.
void CloseSource(Source* source);
// Opens a closed source again: on from where it was closed when its name still stands for the
// same file, else from the start of the file that now has the name. 0, or the error.
uint32_t ReopenSource(Source* source);
// Starts the source again at offset 0 (a file that was emptied or replaced), keeping it open.
void RewindSource(Source* source);

// Reads the source's next entry into *entry; false when it holds no more now. more: the file
// may still grow, so what its end holds is left until it does or the caller asks without more.
// A failed read sets *error (else 0) and gives false. The entry's views point into the source
// and hold until the next call.
bool NextInSource(Source* source, const NlsConventions& writer, bool more, DayFileEntry* entry,
                  uint32_t* error);

// Gives an entry just read its moments as the next entry of the source: an unparsed entry or a
// gap stands where the entry before it was; every entry advances the source's clock. The
// entry's moment of the universal clock.
int64_t StampEntry(Source* source, DayFileEntry* entry);

// Hands each piece of an entry's bytes as they stand in the file to each, also where the entry
// keeps fewer of them (a gap keeps none: its bytes are NULs; an unparsed run keeps its first
// kUnparsedKept, and the rest is read again from the file, open or opened anew when it is still
// the same file). 0, or the system's error.
uint32_t EntryBytes(const Source& source, const DayFileEntry& entry,
                    const std::function<void(const char* bytes, size_t size)>& each);

// An entry that outlives the window it was read from: its own bytes, its views on them.
struct KeptEntry {
    size_t group = 0;
    const Source* source = nullptr;
    std::string bytes;
    DayFileEntry entry{};
    int64_t utc = 0;  // its moment of the universal clock
};
void KeepEntry(const DayFileEntry& entry, KeptEntry* kept);

}  // namespace tarvo
