// The day's log file: one file per calendar day, YYMMDD.EVT in the alarm directory, appended to
// through a stream opened and closed around every record and banner block while the caller
// holds the record lock, dayFileState.lock (the descriptor behind the stream may stay open
// between them: logfiles/sequence_cache.h). The retention pass is not part of the sequence: it
// is run after it, by whoever finds the machine-wide mutex free (DuePurgePass).
#pragma once

#include <cstdint>

#include <cstdio>
#include <string>

#include "logfiles/purge.h"
#include "os/os.h"
#include "support/path.h"
#include "support/timerec.h"

namespace tarvo {

// What became of the last write sequence of this process: whether every piece reached the day's
// file, and if not, where and why it first failed. Set by the sequence while its caller holds
// the record lock; read there, or by a program that logs from one thread.
struct DayFileOutcome {
    int written;           // nonzero when every piece of the sequence reached the file
    uint32_t osError;      // the system's error code of the first failure; 0 for a path too long
    char path[kPathSize];  // the day's file; the alarm directory when it did not fit
};

// The day's name is made of the directory's text, the day and the code page alone: while they
// are those of the last naming, the name is the one made then, and it is copied, not made.
struct DayNameMemo {
    bool valid = false;
    char directory[kPathSize] = "";  // the whole text of the directory, or not valid
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    int codePage = 0;
    int result = 0;  // what the naming gave: 0, or the code of a name that did not fit
    char name[kPathSize] = "";
};

// The alarm directory and the day's file of this process, and the record lock that orders the
// threads of the process around them (kept across a fork at the outermost level: the sequence
// asks the caches while it holds it). On Win32 the sequence also holds the machine-wide mutex
// within the record lock; on POSIX nothing of another process needs ordering with a record.
struct DayFileState {
    OsLock lock;
    // The configured alarm directory; the text belongs to the site configuration.
    const char* alarmPath = nullptr;
    char logFileName[kPathSize] = "";
    DayNameMemo lastName;
    // The day's file while a write sequence holds it open.
    std::FILE* logFile = nullptr;
    // The sequence's pieces as they come, sent at its close in one append: a record, or the
    // banner's block (at most 214 bytes). A sequence of more than the buffer goes in more than
    // one append, each of whole pieces where they fit.
    char pending[512] = "";
    size_t pendingLength = 0;
    // What became of the last write sequence (LastDayFileOutcome).
    DayFileOutcome lastOutcome{1, 0, ""};
    // The date of the sequence under way, which is today's for the look whether a pass is due,
    // and the key of the pass that the last look asked about (PurgePassDue).
    TimeRecord sequenceDate{};
    PurgeDueMemo purgeDue;
};

extern constinit DayFileState dayFileState;

// Fetches the alarm directory, names the file of the given date (the date of what is to be
// written, so that a record composed before midnight and written after it lands in the file of
// the date in its text) and opens it for appending into dayFileState.logFile (null when the open
// fails).
void OpenDailyLogFile(const TimeRecord& date);

// The retention pass over the alarm directory that the last sequence read, when one is due
// (PurgePassDue): worked out by the sequence under the record lock, run after it by
// RunDuePurgePass while the caller holds the machine-wide mutex.
struct DuePurgePass {
    bool due = false;
    bool hasDirectory = false;  // false: the current directory
    std::string directory;
    int16_t days = 0;
};
DuePurgePass FindDuePurgePass();
void RunDuePurgePass(const DuePurgePass& pass);
// Before the mutex is tried, outside any lock: the listing that the pass will answer its
// lookups from is made current (SequenceCacheCatchUp).
void CatchUpForPurgePass(const DuePurgePass& pass);

// Appends count bytes to the day's file, when it still exists and is open: the sequence's
// pieces reach the file together at its close, in one append.
void WriteLogText(const void* bytes, uint32_t count);

// Sends the sequence's pieces, and closes the day's file if it is open.
void CloseLogFile();

// What became of the last write sequence of this process (DayFileOutcome).
const DayFileOutcome& LastDayFileOutcome();

// The path of a dated file: YYMMDD, the tail and the extension in the directory. The result
// of ComposePath: 0, or 1301 (with the empty text) when it does not fit.
int ComposeDatedPath(char* destination, const char* directory, const char* tail,
                     const char* extension, const TimeRecord& date, int16_t capacity);

// The same with the path rules of the given platform.
int ComposeDatedPathStyled(PathStyle style, char* destination, const char* directory,
                           const char* tail, const char* extension, const TimeRecord& date,
                           int16_t capacity);

}  // namespace tarvo
