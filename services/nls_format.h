// The national-language record built from a locale's date and time formats.
//
// Portable: the POSIX backend feeds it the strftime formats of the LC_TIME locale (D_FMT and
// T_FMT); the record's layout is shared by both backends.
#pragma once

#include <cstdint>

#include "services/services.h"

namespace tarvo {

// The conventions that the record carries.
struct NlsConventions {
    int32_t order;  // 0 month/day/year, 1 day/month/year, 2 year/month/day
    char dateSeparator;
    char timeSeparator;
    unsigned char dateFlags;  // 1 month with a leading zero, 2 day with one, 4 full year
};

// The C locale's: 03/05/24 and 09:05:00.
inline constexpr NlsConventions kNlsCConventions{0, '/', ':', 3};

// Reads the order, separator and padding of the date parts from a strftime date format.
// %d is a zero-padded day and %e a space-padded one, %m a zero-padded month, %y a two-digit and
// %Y a full year; the flags "-" and "_" drop the zero of %d and %m, "0" gives %e one. %D stands
// for %m/%d/%y, %F for %Y-%m-%d, and %x for localeDateFormat (not expanded further; ignored
// when null). The separator is the first character after the first date part, or after the
// second one where the first two touch; a character outside printable ASCII does not count, and
// "/" takes its place when none is found. The order is that of the part that comes first: a
// month gives 0, a day 1, a year 2.
// Gives false, leaving *out alone, when the format lacks a day, a month or a year.
bool NlsParseDateFormat(const char* format, const char* localeDateFormat, NlsConventions* out);

// The character that separates hours and minutes in a strftime time format: %T and %R stand
// for %H:%M:%S and %H:%M, %r for %I:%M:%S %p, %X for localeTimeFormat. ":" when none is found.
char NlsParseTimeSeparator(const char* format, const char* localeTimeFormat);

// Fills the whole record: the four fields at their offsets, every other byte zero.
void NlsFillFormatInfo(const NlsConventions& conventions, NlsFormatInfo* info);

}  // namespace tarvo
