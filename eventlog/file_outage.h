// The day's file out of reach: a process whose records stop reaching the day's file (the alarm
// directory missing or not writable, the disk full, a path too long) says so once in the
// system's event log, and once more when its records reach the file again; never once a record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logfiles/daily_file.h"

namespace tarvo {

inline constexpr uint32_t kFileOutageEvent = 0xC0020001u;
inline constexpr uint32_t kFileRecoveredEvent = 0x40020002u;

enum class FileOutageChange { kNone, kBegan, kEnded };

// What a write sequence changed in this process's view of the day's file.
struct FileOutageReport {
    FileOutageChange change;
    int written;             // the sequence's pieces all reached the file
    DayFileOutcome outcome;  // filled only with a change: the usual record copies no path
};

// Under the record hold, once the sequence has closed the file: compares its outcome
// with what the process last knew of the file, and keeps the new state.
FileOutageReport NoteFileOutcome();

// After the record hold is released: reports a change to the system's event log.
void ReportFileOutage(const FileOutageReport& report);

// The text that tells why a sequence's bytes did not reach the day's file: the path and the
// system's message for the error (bounded by size; always ended).
void DescribeFileFailure(const DayFileOutcome& outcome, char* text, size_t size);

}  // namespace tarvo
