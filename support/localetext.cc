#include "support/localetext.h"

#include <cstddef>
#include <cstring>

namespace tarvo {

TARVO_SEAMS_support(TARVO_SEAM_DEFINE)

    namespace {
    // The C conventions, for a call that finds no record: 03/05/24 and 09:05:00.
    constexpr NlsFormatInfo MakeDefaultFormatInfo() {
        NlsFormatInfo info{};
        info.dateSeparator = '/';
        info.timeSeparator = ':';
        info.dateFlags = 3;
        return info;
    }
    constexpr NlsFormatInfo kDefaultFormatInfo = MakeDefaultFormatInfo();

    static_assert(offsetof(NlsFormatInfo, order) == kNlsOrderOffset);
    static_assert(offsetof(NlsFormatInfo, dateSeparator) == kNlsDateSeparatorOffset);
    static_assert(offsetof(NlsFormatInfo, timeSeparator) == kNlsTimeSeparatorOffset);
    static_assert(offsetof(NlsFormatInfo, dateFlags) == kNlsDateFlagsOffset);

    // The four fields as a formatting call reads them, afresh each time.
    struct Conventions {
        int32_t order;
        char dateSeparator;
        char timeSeparator;
        unsigned dateFlags;
    };

    Conventions ReadConventions() {
        const NlsFormatInfo* info = localeText.formatInfo.load(std::memory_order_acquire);
        if (info == nullptr) {
            info = seamNlsDateTimeInfo.Get()();
            if (info != nullptr) {
                localeText.formatInfo.store(info, std::memory_order_release);
            } else {
                info = &kDefaultFormatInfo;  // and ask again at the next call
            }
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(info);
        uint32_t order = static_cast<uint32_t>(bytes[kNlsOrderOffset]) |
                         static_cast<uint32_t>(bytes[kNlsOrderOffset + 1]) << 8 |
                         static_cast<uint32_t>(bytes[kNlsOrderOffset + 2]) << 16 |
                         static_cast<uint32_t>(bytes[kNlsOrderOffset + 3]) << 24;
        return Conventions{
            static_cast<int32_t>(order), static_cast<char>(bytes[kNlsDateSeparatorOffset]),
            static_cast<char>(bytes[kNlsTimeSeparatorOffset]), bytes[kNlsDateFlagsOffset]};
    }

    // One part of a text: an optional zero digit, then the value in decimal.
    char* AppendPart(char* position, int16_t value, bool leadingZero) {
        if (leadingZero) {
            *position++ = '0';
        }
        return AppendDecimal(value, position);
    }

    // Hour, minute and second, each two digits at least, with the separator between them.
    char* AppendClock(const TimeRecord* record, char separator, char* output) {
        char* position = AppendPart(output, record->hour, record->hour < 10);
        *position++ = separator;
        position = AppendPart(position, record->minute, record->minute < 10);
        *position++ = separator;
        return AppendPart(position, record->second, record->second < 10);
    }

}  // namespace

constinit LocaleTextState localeText;

namespace {

// The date text and its NUL; gives the position of the NUL.
char* AppendDate(const Conventions& conventions, const TimeRecord* record, char* output) {
    int16_t year =
        (conventions.dateFlags & 4) != 0 ? record->year : static_cast<int16_t>(record->year % 100);
    struct Part {
        int16_t value;
        bool leadingZero;
    };
    Part day{record->day, (conventions.dateFlags & 2) != 0 && record->day < 10};
    Part month{record->month, (conventions.dateFlags & 1) != 0 && record->month < 10};
    Part yearPart{year, year < 10};

    Part parts[3];
    if (conventions.order == 1) {
        parts[0] = day;
        parts[1] = month;
        parts[2] = yearPart;
    } else if (conventions.order == 2) {
        parts[0] = yearPart;
        parts[1] = month;
        parts[2] = day;
    } else {
        parts[0] = month;
        parts[1] = day;
        parts[2] = yearPart;
    }

    char* position = AppendPart(output, parts[0].value, parts[0].leadingZero);
    *position++ = conventions.dateSeparator;
    position = AppendPart(position, parts[1].value, parts[1].leadingZero);
    *position++ = conventions.dateSeparator;
    return AppendPart(position, parts[2].value, parts[2].leadingZero);
}

}  // namespace

void FormatDateText(const TimeRecord* record, char* output) {
    AppendDate(ReadConventions(), record, output);
}

void FormatTimeText(const TimeRecord* record, char* output) {
    Conventions conventions = ReadConventions();
    AppendClock(record, conventions.timeSeparator, output);
}

void FormatTimeTextHundredths(const TimeRecord* record, char* output) {
    Conventions conventions = ReadConventions();
    // The clock text is extended in place: the separator goes where 09:05:00 ended, then 07
    // follows.
    char* position = AppendClock(record, conventions.timeSeparator, output);
    *position++ = conventions.timeSeparator;
    AppendPart(position, record->hundredths, record->hundredths < 10);
}

void FormatNowTexts(TimeRecord* now, char* dateText, char* timeText) {
    CaptureNow(now);
    const Conventions conventions = ReadConventions();
    AppendDate(conventions, now, dateText);
    AppendClock(now, conventions.timeSeparator, timeText);
}

size_t FormatNowStamp(TimeRecord* now, char* output) {
    CaptureNow(now);
    const Conventions conventions = ReadConventions();
    if (conventions.dateSeparator != '\0' && conventions.timeSeparator != '\0') {
        char* position = AppendDate(conventions, now, output);
        *position++ = ' ';
        position = AppendClock(now, conventions.timeSeparator, position);
        return static_cast<size_t>(position - output);
    }
    // A separator of NUL ends its text there: each text is copied up to its first NUL, and
    // nothing is written past the stamp's own NUL.
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    AppendDate(conventions, now, date);
    AppendClock(now, conventions.timeSeparator, time);
    const size_t dateLength = std::strlen(date);
    const size_t timeLength = std::strlen(time);
    std::memcpy(output, date, dateLength);
    output[dateLength] = ' ';
    std::memcpy(output + dateLength + 1, time, timeLength + 1);
    return dateLength + 1 + timeLength;
}

}  // namespace tarvo
