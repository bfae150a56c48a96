// A date and a time of day in one small fixed record, and the calendar arithmetic on it.
//
// The record is eight signed 16-bit fields with no gaps. The purge's stamp file keeps the last
// four (day, month, year, weekday) exactly as they lie here, so neither the order nor the
// widths may change.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

struct TimeRecord {
    int16_t hundredths;  // 0 to 99
    int16_t second;      // 0 to 59
    int16_t minute;      // 0 to 59
    int16_t hour;        // 0 to 23
    int16_t day;         // day of the month, 1 to 31
    int16_t month;       // 1 to 12
    int16_t year;        // the full year (2024), or a caller's last two digits (24)
    int16_t weekday;     // 0 = Sunday to 6 = Saturday
};
static_assert(sizeof(TimeRecord) == 16, "eight 16-bit fields, no gaps");
static_assert(offsetof(TimeRecord, hundredths) == 0);
static_assert(offsetof(TimeRecord, second) == 2);
static_assert(offsetof(TimeRecord, minute) == 4);
static_assert(offsetof(TimeRecord, hour) == 6);
static_assert(offsetof(TimeRecord, day) == 8);
static_assert(offsetof(TimeRecord, month) == 10);
static_assert(offsetof(TimeRecord, year) == 12);
static_assert(offsetof(TimeRecord, weekday) == 14);

// Days of each month, indexed [leap][month]; entry 0 of each row stands for no month and is 0.
extern const int32_t kMonthLengths[2][13];

// 1 when the stored year, as a signed 16-bit value, is divisible by 4 (every fourth year, no
// century rule: 1900, 2000, 2100 and the two-digit 00 are all leap years), else 0.
int LeapRow(int16_t year);

// Whether day and month name a day of the calendar in the stored year (the leap rule above).
bool IsDayOfYear(int16_t year, int month, int day);

// Sets day, month, the full year and weekday from one reading of the local clock; the time
// half is left as it was.
void CaptureDate(TimeRecord* record);

// Sets hour, minute, second and hundredths (milliseconds / 10) from one reading of the local
// clock; the date half is left as it was.
void CaptureTime(TimeRecord* record);

// Sets every field from one reading of the local clock: the date and the time of one moment,
// also across midnight (a time read just before it and a date read just after it would name a
// moment a day later).
void CaptureNow(TimeRecord* record);

// Writes value in decimal (a leading '-' when negative, no padding) and a NUL. Returns the
// position of that NUL so that more text can follow there; a null destination writes nothing
// and gives null. At most 7 bytes are written ("-32768" and the NUL).
char* AppendDecimal(int16_t value, char* destination);

// Writes value left-padded with zeros to width digits, then its NUL: no zeros for a negative
// value, width - 1 for 0, width minus the digit count otherwise; a value wider than width is
// written whole. Returns the position of the NUL (null, writing nothing, for a null
// destination).
char* AppendZeroPadded(int16_t value, int16_t width, char* destination);

// Moves the record by a signed number of seconds, carrying into day, month and year through
// the month-length table. Hour, minute and second are always rewritten; hundredths and weekday
// are never touched, so after a move across days the weekday no longer matches the date.
// Going forwards the year has no upper wrap (99 becomes 100); going backwards a year that
// would become -1 becomes 99. The month must lie between 1 and 12.
void AddSeconds(TimeRecord* record, int32_t amount);

}  // namespace tarvo
