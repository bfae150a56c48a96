// The forms in which show prints an entry: its time in each style (the wall-clock time as
// written, with the offset of the local zone that its moment had, or in UTC), and the line of
// each of the text formats, and the frame that lays out its JSON object on one line or indented.
//
// An entry's offset is its wall-clock time less its moment of the universal clock, as the
// file's clock gave it (reader/moments.h): in the hour that repeats when the clocks go back, an
// entry is of the first pass until the file has shown a moment well after it, and of the second
// pass from then on, and its offset is that pass's; a time that the clocks skipped when they
// went forward (no sound clock writes one) keeps the offset in force before the skip, so that
// the time is shown as written and the moment it stands for is as if the hour before had gone
// on. Gaps and unparsed entries have no time of their own: they are shown with the time of the
// entry before them in their file, or with none where none is before them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "logfiles/day_file_reader.h"
#include "reader/entries.h"

namespace tarvo {

enum class EntryFormat { kText, kShortIso, kShortFull, kCat, kRaw, kJson, kJsonPretty };

// The formats' names as -o takes them, in the order of EntryFormat, and the text that lists
// them ("text, short-iso, ...").
extern const char* const kEntryFormatNames[7];
extern const char kEntryFormatList[];
// False when name is none of them.
bool ParseEntryFormat(std::string_view name, EntryFormat* format);
inline bool IsJsonFormat(EntryFormat format) {
    return format == EntryFormat::kJson || format == EntryFormat::kJsonPretty;
}

enum class TimeStyle {
    kPlain,      // 2027-01-02T23:33:16 (the wall clock as written), or 2027-01-02T21:33:16Z
    kRfc3339,    // 2027-01-02T23:33:16+02:00, or 2027-01-02T21:33:16Z
    kShortIso,   // 2027-01-02T23:33:16+0200, or 2027-01-02T21:33:16+0000
    kShortFull,  // Sat 2027-01-02 23:33:16 EET, or Sat 2027-01-02 21:33:16 UTC
};

// Whether the entry has a time: records and banners do, and a gap or unparsed entry after one
// of them in its file (whose time it is shown with).
inline bool HasTime(const DayFileEntry& e) {
    return e.moment.month != 0;
}

// Seconds the wall-clock time stood ahead of the universal clock at the entry's moment.
int64_t OffsetOf(const DayFileMoment& wall, int64_t utc);

// The time of an entry (its wall-clock time and the moment it stands for) in a style, as
// written or (inUtc) in UTC. Where the zone has no abbreviation for the entry's offset (Win32
// names none), kShortFull gives the offset as +hhmm in its place. What it gave last is kept,
// for the entries of the same second.
struct TimeText {
    explicit TimeText(TimeStyle chosen = TimeStyle::kPlain, bool universal = false)
        : style(chosen), inUtc(universal) {}

    TimeStyle style;
    bool inUtc;
    int64_t key = INT64_MIN, utc = 0;  // of the time in text
    std::string text;

    const std::string& Of(const DayFileMoment& wall, int64_t utc);
};

// The hexadecimal digits of bytes, two a byte, lower case.
std::string HexOf(std::string_view bytes);

// The line of an entry in one of the text formats (text, short-iso, short-full, cat), with its
// line end, appended to out; time gives its time in the format's style. Control characters are
// escaped (reader/visible_text.h). A record: the time, [NODE::]MODULE, its texts separated by
// " | ", its data in hexadecimal in brackets, "(cut)"; a banner "-- log opened --"; a gap
// "-- gap, N NUL bytes at FILE:OFFSET --"; an unparsed entry "-- unparsed, N bytes at
// FILE:OFFSET: " and its first 80 bytes. cat gives a record's texts alone and the other entries'
// "-- ... --" alone; the other formats begin the line with the time ("-" for none).
void AppendEntryLine(EntryFormat format, TimeText& time, const DayFileEntry& e, int64_t utc,
                     const Group& group, const Source& source, std::string* out);

// What stands between the values of a JSON object of an entry: on one line (json), or indented
// by a tab a key (json-pretty, with " : " after a key, an array on one line as "[ a, b ]").
struct JsonFrame {
    const char* open;          // before the first key
    const char* between;       // between a value and the next key
    const char* colon;         // between a key and its value
    const char* close;         // after the last value, with the line end
    const char* arrayOpen;     // before an array's first item
    const char* arrayBetween;  // between its items
    const char* arrayClose;    // after its last item
};
const JsonFrame& JsonFrameOf(EntryFormat format);

}  // namespace tarvo
