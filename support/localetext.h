// The date and time texts of event records and banners, in the order, separators and padding
// of the installation's national-language settings.
//
// The conventions come from the national-language library's NlsFormatInfo record, of which
// four fields are read at fixed byte offsets:
//   0   order, signed 32-bit little-endian: 1 day.month.year, 2 year.month.day, any other
//       value month.day.year
//   15  the date separator
//   17  the time separator
//   50  date flags: 1 month with a leading zero, 2 day with a leading zero, 4 full year (else
//       year mod 100); the other bits are not read
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "os/seams.h"
#include "services/services.h"
#include "support/timerec.h"

namespace tarvo {

inline constexpr int kNlsOrderOffset = 0;
inline constexpr int kNlsDateSeparatorOffset = 15;
inline constexpr int kNlsTimeSeparatorOffset = 17;
inline constexpr int kNlsDateFlagsOffset = 50;

// Text lengths (NUL not included) for records whose fields lie in the captured ranges.
inline constexpr int kDateTextFullYearLength = 10;
inline constexpr int kDateTextShortYearLength = 8;
inline constexpr int kTimeTextLength = 8;
inline constexpr int kTimeTextHundredthsLength = 11;

struct LocaleTextState {
    // The process's record of conventions. Null until the first formatting call fetches it
    // from NlsDateTimeInfo; then kept for the life of the process. Threads that format for the
    // first time together may each fetch and store it; every store is the same library-owned
    // record.
    //
    // When NlsDateTimeInfo gives no record, that call formats with the C conventions (order 0,
    // "/", day and month with leading zeros, two-digit year, ":") and the pointer stays null, so
    // that the next call asks again.
    std::atomic<const NlsFormatInfo*> formatInfo{nullptr};
};

extern constinit LocaleTextState localeText;

// The operation that supplies the record is NlsDateTimeInfo, unless a test has put another in
// its place through SeamSetNlsDateTimeInfo (os/seams.h).

// Writes day, month and year of the record in the locale's order with its separator, and a NUL.
// The day and month get a leading zero below 10 when their flags ask; the year value (the year,
// or its remainder by 100) always gets one below 10.
void FormatDateText(const TimeRecord* record, char* output);

// Writes hour, minute and second, each with a leading zero below 10, separated by the locale's
// time separator, and a NUL: 09:05:00.
void FormatTimeText(const TimeRecord* record, char* output);

// Stamps now: one record filled from one reading of the local clock (CaptureNow), and its date
// and time texts (each buffer at least kLocaleTextSize bytes). The record is given back for
// callers that also need the date itself: the day's file of a record is the one of its date.
inline constexpr int kLocaleTextSize = 32;
void FormatNowTexts(TimeRecord* now, char* dateText, char* timeText);

// The same stamp as one text, read with one look at the conventions: the date text, a space and
// the time text (each up to its first NUL, should a separator be NUL), with a NUL. Gives the text's
// length, at most kNowStampMax bytes whatever the record's fields (each of the six numbers at most
// 7 bytes with its zero).
inline constexpr size_t kNowStampMax = 2 * (3 * 7 + 2) + 1;
size_t FormatNowStamp(TimeRecord* now, char* output);

// As FormatTimeText, then the time separator and the hundredths: 09:05:00:07.
void FormatTimeTextHundredths(const TimeRecord* record, char* output);

}  // namespace tarvo
