// Files and directories that the benchmarks set up: alarm directories full of alarm files that
// no pass of the usual case deletes, a year of expired ones, and the alarm configuration file.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A fresh directory in the system's directory for temporary files (TMPDIR or /tmp on POSIX,
// the user's Temp on Win32), removed with RemoveTree.
std::string MakeTempDir(const char* prefix);
void RemoveTree(const std::string& path);

// Writes text to path (created or emptied); false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);

// The size of a file, or 0 when it cannot be examined.
size_t FileSize(const std::string& path);

// Fills dir with count alarm files (extensions beginning with "A") that the retention period of
// 30 days keeps: half of them are dated within the last 30 days, half have names that no day
// pattern matches.
bool AddUnexpiredAlarmFiles(const std::string& dir, int count);

// Adds perDay alarm files for each of the 365 days that a first pass walks with a retention
// period of 30 days (today minus 32 days and the 364 days before it). Gives the number made.
int AddExpiredYear(const std::string& dir, int perDay);

// The name of today's day file, YYMMDD.EVT.
std::string TodaysFileName();

// Counts the occurrences of needle in the file from offset on.
size_t CountInFile(const std::string& path, size_t offset, const std::string& needle);

}  // namespace bench
