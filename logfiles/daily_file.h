// The day's log file: one file per calendar day, YYMMDD.EVT in the alarm directory, opened,
// appended to and closed around every record and banner block while the caller holds the
// machine-wide mutex.
#pragma once

#include <cstdint>

#include "platform/os.h"
#include "support/timerec.h"

// Fetches the alarm directory, runs the retention pass over it, names the day's file and
// opens it for appending into loggerState.logFile (null when the open fails).
void OpenDailyLogFile();

// Appends count bytes to the day's file, when it still exists and is open.
void WriteLogText(const void* bytes, uint32_t count);

// Closes the day's file if it is open.
void CloseLogFile();

// The path of a dated file: YYMMDD, the tail and the extension in the directory. The result
// of ComposePath: 0, or 1301 (with the empty text) when it does not fit.
int ComposeDatedPath(char* destination, const char* directory, const char* tail,
                     const char* extension, const TimeRecord& date, int16_t capacity);

// The same with the path rules of the given platform.
int ComposeDatedPathStyled(PathStyle style, char* destination, const char* directory,
                           const char* tail, const char* extension, const TimeRecord& date,
                           int16_t capacity);
