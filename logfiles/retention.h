// The retention period of the alarm directory's dated files, read from the alarm
// configuration file, and the small configuration-file reader behind it.
#pragma once

#include <cstdint>

namespace tarvo {

inline constexpr int16_t kDefaultRetentionDays = 30;

// The retention period in days, always 1 to 365: "file_live_days" in section "FILE" of
// ALARM.INI in the "LOCPATH" directory, read anew at every call; 30 when it is missing or out
// of range.
int16_t RetentionDays();

// The integer value of a key in a section of a configuration file (low 16 bits), or the
// default. Understands only comment lines (";" anywhere), "[section]" headers and key=value
// lines, with every space and tab ignored.
int16_t IniGetInt(const char* key, const char* section, int16_t defaultValue, const char* path);

// Ends the line at its first line feed and drops every space and tab, keeping whole
// multibyte characters. A null line is left alone.
void StripBlanks(char* line);

}  // namespace tarvo
