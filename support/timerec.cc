#include "support/timerec.h"

#include "os/os.h"

namespace tarvo {

namespace {

constexpr int32_t kSecondsPerDay = 86400;

// The table entry for a month. The month comes from a captured record and so lies between 1
// and 12; anything else reads as the empty entry 0, which keeps a damaged record inside the
// table, and the carry loops then still end.
int32_t MonthLength(int leap, int16_t month) {
    if (month < 0 || month > 12) {
        return 0;
    }
    return kMonthLengths[leap][month];
}

}  // namespace

const int32_t kMonthLengths[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

int LeapRow(int16_t year) {
    return year % 4 == 0 ? 1 : 0;
}

bool IsDayOfYear(int16_t year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= kMonthLengths[LeapRow(year)][month];
}

void CaptureDate(TimeRecord* record) {
    OsLocalTime now{};
    OsGetLocalTime(&now);
    record->day = now.day;
    record->month = now.month;
    record->year = now.year;
    record->weekday = now.weekday;
}

void CaptureTime(TimeRecord* record) {
    OsLocalTime now{};
    OsGetLocalTime(&now);
    record->hour = now.hour;
    record->minute = now.minute;
    record->second = now.second;
    // Integer division drops the last digit, so 999 milliseconds give 99 and the field stays below
    // 100.
    record->hundredths = static_cast<int16_t>(now.milliseconds / 10);
}

void CaptureNow(TimeRecord* record) {
    OsLocalTime now{};
    OsGetLocalTime(&now);
    record->hundredths = static_cast<int16_t>(now.milliseconds / 10);
    record->second = now.second;
    record->minute = now.minute;
    record->hour = now.hour;
    record->day = now.day;
    record->month = now.month;
    record->year = now.year;
    record->weekday = now.weekday;
}

char* AppendDecimal(int16_t value, char* destination) {
    if (destination == nullptr) {
        return nullptr;
    }
    char* position = destination;
    if (value >= 0 && value < 100) {
        // The usual case, every field of a date and a time of day but the year: no division
        // loop.
        if (value >= 10) {
            *position++ = static_cast<char>('0' + value / 10);
        }
        *position++ = static_cast<char>('0' + value % 10);
        *position = '\0';
        return position;
    }
    // The magnitude in 32 bits, so that -32768 has one too.
    int32_t magnitude = value;
    if (magnitude < 0) {
        *position++ = '-';
        magnitude = -magnitude;
    }
    char digits[5];  // 32768 has five
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        *position++ = digits[--count];
    }
    *position = '\0';
    return position;
}

char* AppendZeroPadded(int16_t value, int16_t width, char* destination) {
    if (destination == nullptr) {
        return nullptr;
    }
    int zeros = 0;
    if (value == 0) {
        // Zero is a case of its own because the counting loop below would find no digits in it,
        // while AppendDecimal writes one.
        zeros = width - 1;
    } else if (value > 0) {
        int digits = 0;
        for (int16_t rest = value; rest != 0; rest = static_cast<int16_t>(rest / 10)) {
            ++digits;
        }
        // Negative when the value is wider than width; the padding loop then does not run.
        zeros = width - digits;
    }
    char* position = destination;
    for (int i = 0; i < zeros; ++i) {
        *position++ = '0';
    }
    return AppendDecimal(value, position);
}

void AddSeconds(TimeRecord* record, int32_t amount) {
    // Every division below truncates toward zero and every remainder takes the sign of its
    // dividend, as C++ integer arithmetic does; every store into the record is 16-bit.
    int32_t seconds = (record->second + 60 * record->minute + 3600 * record->hour) % kSecondsPerDay;
    // The quotient fits 16 bits: the largest amount, 2147483647, is 24855 days.
    int16_t days = static_cast<int16_t>(amount / kSecondsPerDay);
    seconds += amount % kSecondsPerDay;
    // A negative rest borrows one day: 00:00:10 moved by -20 gives -10, which becomes 86390, or
    // 23:59:50 on the day before.
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        days = static_cast<int16_t>(days - 1);
    } else {
        days = static_cast<int16_t>(days + seconds / kSecondsPerDay);
        seconds %= kSecondsPerDay;
    }

    record->second = static_cast<int16_t>(seconds % 60);
    record->minute = static_cast<int16_t>((seconds / 60) % 60);
    record->hour = static_cast<int16_t>(seconds / 3600);

    int leap = LeapRow(record->year);
    if (days > 0) {
        record->day = static_cast<int16_t>(record->day + days);
        // Takes off the current month's length before stepping to the next month. January 31, 2024
        // plus 30 days: day 61 becomes 30 in February, then 1 in March.
        while (record->day > MonthLength(leap, record->month)) {
            record->day = static_cast<int16_t>(record->day - MonthLength(leap, record->month));
            record->month = static_cast<int16_t>(record->month + 1);
            if (record->month > 12) {
                record->month = 1;
                record->year = static_cast<int16_t>(record->year + 1);
                leap = LeapRow(record->year);
            }
        }
    } else if (days < 0) {
        record->day = static_cast<int16_t>(record->day + days);
        // Day 0 is the last day of the month before, so the month steps back first and its length
        // is then added: March 1, 2024 less one day gives 0 + 29, February 29.
        while (record->day <= 0) {
            record->month = static_cast<int16_t>(record->month - 1);
            if (record->month <= 0) {
                record->month = 12;
                record->year = static_cast<int16_t>(record->year - 1);
                if (record->year < 0) {
                    record->year = 99;  // the two-digit year 00 steps back to 99
                }
                // Must follow the wrap to 99, so that the row matches the year finally stored.
                leap = LeapRow(record->year);
            }
            record->day = static_cast<int16_t>(record->day + MonthLength(leap, record->month));
        }
    }
}

}  // namespace tarvo
