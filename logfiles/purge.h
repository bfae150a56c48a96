// The purge of expired dated files from one directory, with the stamp file that remembers
// where the last complete pass began.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "support/path.h"
#include "support/timerec.h"

namespace tarvo {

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
// One pass deletes at most 500 files: one that has more to delete ends there with its stamp
// unwritten, and the next pass goes on. Days 0 does nothing. A problem is noted for
// ShowPendingCleanupReport ("ERROR: cleanup - " and a code).
void PurgeExpiredFiles(int16_t days, char letter, const char* directory, const char* stampName);

// What a caller's looks whether a pass is due keep from one to the next: the key of the pass
// last asked about, with everything it was made of, so that the next look with the same
// arguments on the same day compares them and makes no key. For one caller's use at a time.
struct PurgeDueMemo {
    bool valid = false;
    bool keyed = false;  // the pass is keyed (a pass keyed by nothing is always due)
    int16_t days = 0;
    char letter = 0;
    int16_t year = 0;  // today
    int16_t month = 0;
    int16_t day = 0;
    bool hasDirectory = false;
    char directory[kPathSize] = "";
    char stampName[kPathSize] = "";
    char key[2 * kPathSize + 32] = "";
};

// Whether a pass of PurgeExpiredFiles with these arguments would ask the system anything: false
// while the last pass of the same key asked it nothing and nothing it rested on changed
// since. Asks the system nothing where the change watch vouches, and needs no lock. Today is
// the caller's date of now (null: the clock is read); a memo, when given, keeps the pass's key
// for the next look.
bool PurgePassDue(int16_t days, char letter, const char* directory, const char* stampName,
                  const TimeRecord* today = nullptr, PurgeDueMemo* memo = nullptr);

// The lookup pattern for the walk date: YYMM (month mode, non-zero) or YYMMDD (day mode),
// then "*.", the letter and "*", placed in the directory. destination holds kPathSize
// bytes. The
// result of ComposePath.
int BuildPurgePattern(int16_t monthMode, uint16_t letter, const char* directory,
                      const TimeRecord* walkDate, char* destination);

// Shows "ERROR: cleanup - " with the two-letter code. A process in the foreground of its
// console shows it there and waits for one key press; any other (standard input not a terminal,
// a background process group, no console) writes it to standard error and to the operating
// system's event log under the source (null: none) and goes on. Each of the pass's codes is
// shown by a process at most once a minute of the local clock. Never called while the
// machine-wide mutex is held: every other logging process would wait for the key too.
void ReportCleanupError(const char* code, OsHandle eventSource);

// A pass notes its report instead of showing it, since its caller holds the mutex; the caller
// shows it here once the mutex is released (nothing when no report is noted).
void ShowPendingCleanupReport(OsHandle eventSource);

// Takes the noted report without showing it: 1 with its code in code (3 bytes), or 0 and the
// empty text when there is none.
int TakeCleanupReport(char code[3]);

// Tests begin each case with no report shown within the minute.
void ForgetCleanupReportsShown();

}  // namespace tarvo
