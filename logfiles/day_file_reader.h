// Reading a day's file back: its bytes as entries (records, the banner blocks of an open, and
// whatever is neither), each with its offset and its exact bytes.
//
// A record is at most 199 bytes and may be cut there without its closing line end; the next
// record then starts on the same line. So records are found by their start (the date and time
// texts in the writer's conventions, a space and "["), never by lines. Bytes that are neither a
// record nor a banner (a damaged file, a file written by something else) become entries of their
// own, of kind unparsed: reading never stops at them.
//
// The reader asks nothing of the system: it reads the bytes that its caller gives it, so that a
// file can be read on any machine, in pieces as it grows, and fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/nls_format.h"

namespace tarvo {

// kGap: a run of NUL bytes, which no writer of day files writes (a hole of a sparse copy, a
// tail that was allocated and never written); the reader of this header never gives one, the
// reader of a file through a window does (reader/day_source.h).
enum class DayFileEntryKind { kRecord, kOpen, kUnparsed, kGap };

// The moment that a record's or banner's date and time texts denote, in the writer's local time.
struct DayFileMoment {
    int year;  // the full year: a two-digit year is 2000 and up, or 1980 to 1999 for 80 to 99
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

struct DayFileEntry {
    DayFileEntryKind kind;
    uint64_t offset;         // of the entry's first byte in the file
    std::string_view bytes;  // the entry as it stands in the file (an unparsed entry's first
                             // bytes where it is longer than what is kept; a gap's: none)
    uint64_t length;         // the entry's bytes in the file
    // Records and banners:
    std::string_view date;  // the date text as written
    std::string_view time;  // the time text as written
    DayFileMoment moment;
    // Records:
    bool hasNode;                         // the bracket holds "node::"
    std::string_view node;                // empty without one
    std::string_view module;              // the program's name
    std::vector<std::string_view> texts;  // each text line, without its line end
    std::string data;                     // the bytes of the "[DATA (Intel byte order): ...]" line
    bool cut;  // the record ends without its closing line end (cut at 199 bytes, or the file ends)
};

inline constexpr size_t kDayFileRecordMax = 199;

// Reads the entry that starts at bytes[0] (size bytes available, the first of them at fileOffset
// in the file), in the writer's date and time conventions. Returns the number of bytes the entry
// takes. When more of the file may follow (more is true) and the bytes given may not hold the
// whole entry yet, returns 0: the caller reads on and asks again from the same place. Whatever
// the bytes given with more set end with is left until more comes, or until the caller asks
// without more (a reader that follows a growing file does so once the file has been quiet for
// a moment). So entries read as a file grows are those of the whole file, as long as no
// question without more came while a writer was still writing. Gives at least 1 whenever
// size > 0 and more is false.
// The entry's views point into bytes; its vectors and strings are reused from call to call.
size_t ReadDayFileEntry(const char* bytes, size_t size, uint64_t fileOffset,
                        const NlsConventions& writer, bool more, DayFileEntry* entry);

// Every entry of a whole file's bytes, in order.
std::vector<DayFileEntry> ReadDayFileEntries(std::string_view file, const NlsConventions& writer);

// Parses a date text and a time text written in the given conventions. False when they are not.
bool ParseDayFileMoment(std::string_view date, std::string_view time, const NlsConventions& writer,
                        DayFileMoment* moment);

}  // namespace tarvo
