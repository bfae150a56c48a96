// The purge of expired dated files from one directory, with the stamp file that remembers
// where the last complete pass began.
#pragma once

#include <cstdint>

#include "support/timerec.h"

// The stamp file's record: the start date of the last complete pass and the weekday of the
// day on which it ended, as four signed 16-bit little-endian values (8 bytes at the start of
// the file; further bytes are left alone).
struct PurgeStamp {
    int16_t day;
    int16_t month;
    int16_t year;     // the full year; a value below 100 stands for 1900 plus the value
    int16_t weekday;  // 0 = Sunday; written, never read
};
inline constexpr int kPurgeStampSize = 8;

// Deletes the files of the directory (null: the current directory) whose names begin with a
// date YYMMDD from today minus (days + 1) days back to where the previous pass began, and
// whose extension begins with the letter. The stamp file is stampName.del in the directory.
// Days 0 does nothing. Problems are shown on the console ("ERROR: cleanup - " and a code).
void PurgeExpiredFiles(int16_t days, char letter, const char* directory, const char* stampName);

// The lookup pattern for the walk date: YYMM (month mode, non-zero) or YYMMDD (day mode),
// then "*.", the letter and "*", placed in the directory. destination holds 260 bytes. The
// result of ComposePath.
int BuildPurgePattern(int16_t monthMode, uint16_t letter, const char* directory,
                      const TimeRecord* walkDate, char* destination);

// Shows "ERROR: cleanup - " with the two-letter code on the process's console and waits for
// one key press; a process without a console neither shows it nor waits.
void ReportCleanupError(const char* code);
