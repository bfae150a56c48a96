// A cursor kept in a file between readings (show --cursor-file): a reading starts after the
// cursor the file holds, and leaves there the cursor of the newest entry it showed, so that the
// next one shows what came after it, each entry once.
//
// The file is outside input: it is read only up to kCursorFileMax bytes, and it must hold one
// line, a cursor FILE:OFFSET; anything else is refused and named. It is written whole (a new
// file beside it renamed over it, os/os.h: OsReplaceFileWhole), so a crash leaves the old
// cursor or the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "logfiles/day_file_reader.h"
#include "reader/day_source.h"

namespace tarvo {

inline constexpr size_t kCursorFileMax = 8192;

enum class CursorFileState {
    kNone,    // no such file, or an empty one: the reading starts as its other options say
    kCursor,  // *cursor is the cursor it holds
    kBad,     // *why says what is wrong: the system's error, its kind, its size or its content
};
CursorFileState ReadCursorFile(const std::string& path, std::string* cursor, std::string* why);

// Keeps the cursor file of a reading current. Shown notes each entry shown; a reading that ends
// writes once (Write); a follow writes after a pass of its own that showed entries once it has
// shown them all (the next pass shows nothing new), and at least once a second while they keep
// coming (AfterPass), so that a follow ended by a signal leaves a cursor at most a second behind
// what it showed: the next reading shows those entries again, and skips none. A write that
// fails is named on standard error (once until one succeeds) and counted in failed.
struct CursorKeeper {
    std::string path;     // the cursor file; empty: none is kept
    std::string start;    // the cursor the reading started after; empty: none
    std::string written;  // what the file holds, as read or written here
    // The newest entry shown: its source (which stays while the reading goes on) and offset.
    const Source* shownSource = nullptr;
    uint64_t shownOffset = 0;
    bool shownSincePass = false;
    int64_t writtenNs = INT64_MIN;  // the monotonic clock's time of the last write
    uint32_t toldError = 0;         // the error of the last write that failed
    bool failed = false;

    void Shown(const Source& source, const DayFileEntry& entry) {
        shownSource = &source;
        shownOffset = entry.offset;
        shownSincePass = true;
    }
    // The cursor to go on after, "FILE:OFFSET": the newest entry's shown, else the one started
    // after.
    std::string Cursor() const;
    // Writes the cursor unless the file holds it already, or there is none. 0, or the error.
    uint32_t Write(int64_t nowNs);
    void AfterPass(int64_t nowNs);
};

}  // namespace tarvo
