#include "os/posix/local_zone.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "os/os.h"

namespace tarvo {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kSecondsPerHour = 3600;
// What one zone keeps: a zone file holds at most 256 types; the longest table of the zone
// database has some 300 transitions, and a table longer than this keeps its latest ones.
constexpr size_t kMaxTransitions = 2000;
constexpr size_t kMaxTypes = 256;
constexpr size_t kMaxLeaps = 64;
// The largest zone file read; a real one is a few kilobytes.
constexpr size_t kMaxFileSize = 256 * 1024;

constexpr char kDefaultZoneFile[] = "/etc/localtime";
constexpr char kDefaultZoneDirectory[] = "/usr/share/zoneinfo";

// ---- Dates --------------------------------------------------------------------------------

bool IsLeapYear(int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int64_t FloorDiv(int64_t value, int64_t by) {
    return value / by - (value % by < 0 ? 1 : 0);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    int64_t year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

CivilDate CivilFromDays(int64_t days) {
    const int64_t shifted = days + 719468;
    const int64_t era = FloorDiv(shifted, 146097);
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// ---- The rule of a TZ text ("EST5EDT,M3.2.0,M11.1.0") ---------------------------------------

enum class ChangeDay : uint8_t {
    kDayOfYear,     // n: 0 to 365, counting 29 February
    kJulianDay,     // Jn: 1 to 365, never counting 29 February
    kWeekdayMonth,  // Mm.w.d: weekday d of week w (5: the last) of month m
};

struct ChangeRule {
    ChangeDay kind = ChangeDay::kDayOfYear;
    int day = 0;
    int week = 0;
    int month = 0;
    int32_t time = 0;  // seconds after local midnight, may be negative or past a day
};

struct ZoneRule {
    int32_t offset[2] = {0, 0};  // seconds east of UTC: standard, daylight
    bool daylight = false;
    ChangeRule change[2];  // into daylight time, back to standard time
};

// The decimal number at *at, which must start with a digit, kept to 16 bits as the C library's
// reading keeps it; *at moves past it.
unsigned ReadDigits(const char** at) {
    unsigned value = 0;
    for (; **at >= '0' && **at <= '9'; ++*at) {
        value = (value * 10 + static_cast<unsigned>(**at - '0')) & 0xFFFF;
    }
    return value;
}

// A count of up to three colon-separated numbers ("2", "5:30", "1:00:30"): the number of
// characters read, 0 when none starts the text.
size_t ReadClock(const char* text, unsigned* hours, unsigned* minutes, unsigned* seconds) {
    unsigned* parts[3] = {hours, minutes, seconds};
    const char* read = text;
    for (int part = 0; part < 3; ++part) {
        const char* at = read + (part > 0 ? 1 : 0);
        if ((part > 0 && *read != ':') || *at < '0' || *at > '9') {
            break;
        }
        *parts[part] = ReadDigits(&at);
        read = at;
    }
    return static_cast<size_t>(read - text);
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A zone's abbreviation: three letters or more, or "<...>" around three or more letters, digits
// and signs.
bool SkipZoneName(const char** text) {
    const char* at = *text;
    while (IsLetter(*at)) {
        ++at;
    }
    if (at - *text >= 3) {
        *text = at;
        return true;
    }
    at = *text;
    if (*at++ != '<') {
        return false;
    }
    const char* start = at;
    while (IsLetter(*at) || (*at >= '0' && *at <= '9') || *at == '+' || *at == '-') {
        ++at;
    }
    if (*at != '>' || at - start < 3) {
        return false;
    }
    *text = at + 1;
    return true;
}

// The offset after a zone name, west of UTC as written. The daylight offset may be left out:
// one hour ahead of standard time.
bool ReadOffset(const char** text, ZoneRule* rule, int which) {
    const char* at = *text;
    if (which == 0 && *at != '+' && *at != '-' && (*at < '0' || *at > '9')) {
        return false;
    }
    int32_t sign = -1;
    if (*at == '+' || *at == '-') {
        sign = *at++ == '-' ? 1 : -1;
    }
    unsigned hours = 0, minutes = 0, seconds = 0;
    const size_t read = ReadClock(at, &hours, &minutes, &seconds);
    if (read == 0) {
        if (which == 0) {
            rule->offset[0] = 0;
            return false;
        }
        rule->offset[1] = rule->offset[0] + kSecondsPerHour;
    } else {
        rule->offset[which] = sign * static_cast<int32_t>((hours < 24 ? hours : 24) * 3600 +
                                                          (minutes < 59 ? minutes : 59) * 60 +
                                                          (seconds < 59 ? seconds : 59));
    }
    *text = at + read;
    return true;
}

// A change: ",date[/time]". The date left out is the United States' rule (the second Sunday
// of March, the first of November), the time left out is 02:00. A change that cannot be read
// keeps what was read of it before the fault, and a time of midnight, as the C library keeps
// them: its daylight time then runs by that part of the rule ("M3.0.0" changes on the first
// Sunday of March at 00:00 and never back).
bool ReadChange(const char** text, ChangeRule* change, int which) {
    const char* at = *text;
    at += *at == ',' ? 1 : 0;
    if (*at == 'J' || (*at >= '0' && *at <= '9')) {
        change->kind = *at == 'J' ? ChangeDay::kJulianDay : ChangeDay::kDayOfYear;
        at += *at == 'J' ? 1 : 0;
        if (*at < '0' || *at > '9') {
            return false;
        }
        long day = 0;
        for (; *at >= '0' && *at <= '9'; ++at) {
            day = day * 10 + (*at - '0');
            if (day > 365) {
                return false;
            }
        }
        if (change->kind == ChangeDay::kJulianDay && day == 0) {
            return false;
        }
        change->day = static_cast<int>(day);
    } else if (*at == 'M') {
        change->kind = ChangeDay::kWeekdayMonth;
        const char* fields = at + 1;
        int* parts[3] = {&change->month, &change->week, &change->day};
        for (int part = 0; part < 3; ++part) {
            if ((part > 0 && *fields++ != '.') || *fields < '0' || *fields > '9') {
                return false;
            }
            *parts[part] = static_cast<int>(ReadDigits(&fields));
        }
        if (change->month < 1 || change->month > 12 || change->week < 1 || change->week > 5 ||
            change->day > 6) {
            return false;
        }
        at = fields;
    } else if (*at == '\0') {
        change->kind = ChangeDay::kWeekdayMonth;
        change->month = which == 0 ? 3 : 11;
        change->week = which == 0 ? 2 : 1;
        change->day = 0;
    } else {
        return false;
    }
    if (*at != '\0' && *at != '/' && *at != ',') {
        return false;
    }
    if (*at == '/') {
        ++at;
        if (*at == '\0') {
            return false;
        }
        const bool negative = *at == '-';
        at += negative ? 1 : 0;
        unsigned hours = 2, minutes = 0, seconds = 0;
        at += ReadClock(at, &hours, &minutes, &seconds);
        change->time =
            (negative ? -1 : 1) * static_cast<int32_t>(hours * 3600 + minutes * 60 + seconds);
    } else {
        change->time = 2 * kSecondsPerHour;
    }
    *text = at;
    return true;
}

// A TZ text's rule; a text that does not start with a standard time is UTC.
ZoneRule ParseRule(const char* text) {
    ZoneRule rule;
    if (!SkipZoneName(&text) || !ReadOffset(&text, &rule, 0)) {
        return ZoneRule{};
    }
    if (*text == '\0') {
        rule.offset[1] = rule.offset[0];
        return rule;
    }
    if (SkipZoneName(&text)) {
        ReadOffset(&text, &rule, 1);
    }
    rule.daylight = true;
    if (ReadChange(&text, &rule.change[0], 0)) {
        ReadChange(&text, &rule.change[1], 1);
    }
    return rule;
}

// The moment of a change in a year: at its local time, reckoned in the offset in force before
// the change. Years before 1971 count from the epoch itself, as the C library reckons them.
int64_t ChangeMoment(const ChangeRule& change, int64_t year, int32_t offsetBefore) {
    int64_t days = year > 1970 ? DaysFromCivil(year, 1, 1) : 0;
    switch (change.kind) {
        case ChangeDay::kJulianDay:
            days += change.day - 1 + (change.day >= 60 && IsLeapYear(year) ? 1 : 0);
            break;
        case ChangeDay::kDayOfYear:
            days += change.day;
            break;
        case ChangeDay::kWeekdayMonth: {
            static constexpr int kMonthStart[2][13] = {
                {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
            const int* starts = kMonthStart[IsLeapYear(year) ? 1 : 0];
            // A month past December (from a rule that could not be read) is the next January,
            // as the C library reckons it: its first such weekday, whatever the week; a month
            // 0 is taken the same way, where the C library reads outside its table.
            const bool inYear = change.month >= 1 && change.month <= 12;
            const int month = inYear ? change.month : 13;
            days += starts[month - 1 < 12 ? month - 1 : 12];
            // Zeller's congruence: the weekday of the month's first day.
            const int64_t shiftedMonth = (month + 9) % 12 + 1;
            const int64_t yearOfMonth = month <= 2 ? year - 1 : year;
            const int64_t century = yearOfMonth / 100;
            const int64_t ofCentury = yearOfMonth % 100;
            int64_t weekday = ((26 * shiftedMonth - 2) / 10 + 1 + ofCentury + ofCentury / 4 +
                               century / 4 - 2 * century) %
                              7;
            weekday += weekday < 0 ? 7 : 0;
            int64_t day = change.day - weekday;
            day += day < 0 ? 7 : 0;
            const int monthLength = inYear ? starts[month] - starts[month - 1] : 0;
            for (int week = 1; week < change.week && day + 7 < monthLength; ++week) {
                day += 7;
            }
            days += day;
            break;
        }
    }
    return days * kSecondsPerDay - offsetBefore + change.time;
}

// Whether a rule's daylight time is in force at a second; the year is the second's year in UTC.
bool RuleIsDaylight(const ZoneRule& rule, int64_t second) {
    if (!rule.daylight) {
        return false;
    }
    const int64_t year = CivilFromDays(FloorDiv(second, kSecondsPerDay)).year;
    const int64_t start = ChangeMoment(rule.change[0], year, rule.offset[0]);
    const int64_t end = ChangeMoment(rule.change[1], year, rule.offset[1]);
    // South of the equator daylight time spans the turn of the year.
    return start > end ? (second < end || second >= start) : (second >= start && second < end);
}

// ---- One zone -------------------------------------------------------------------------------

struct ZoneType {
    int32_t offset;
    bool daylight;
};

struct Zone {
    const Zone* next = nullptr;  // the zones read before this one
    bool named = false;          // TZ was set
    std::unique_ptr<char[]> name;
    bool fromFile = false;
    size_t transitionCount = 0;
    int64_t transitions[kMaxTransitions] = {};
    uint8_t typeOf[kMaxTransitions] = {};
    size_t typeCount = 0;
    ZoneType types[kMaxTypes] = {};
    size_t leapCount = 0;
    int64_t leapAt[kMaxLeaps] = {};
    int64_t leapCorrection[kMaxLeaps] = {};
    bool hasRule = false;  // a rule for the times past the table
    ZoneRule rule;
};

uint32_t Big32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

int64_t BigTime(const unsigned char* at, size_t size) {
    if (size == 4) {
        return static_cast<int32_t>(Big32(at));
    }
    return static_cast<int64_t>(static_cast<uint64_t>(Big32(at)) << 32 | Big32(at + 4));
}

// A zone file: its header, then (version 2 on) a second header with 64-bit times, then the
// footer's rule between two line feeds. False for anything that is not a whole zone file.
bool ParseZoneFile(const unsigned char* data, size_t size, Zone* zone) {
    constexpr size_t kHeader = 44;
    if (size < kHeader || std::memcmp(data, "TZif", 4) != 0) {
        return false;
    }
    // The six counts of a header; false when one is larger than any file read.
    auto counts = [](const unsigned char* header, size_t* out) {
        bool fit = true;
        for (int i = 0; i < 6; ++i) {
            out[i] = Big32(header + 20 + 4 * i);
            fit = fit && out[i] <= kMaxFileSize;
        }
        return fit;
    };
    size_t count[6];  // UT indicators, standard indicators, leaps, transitions, types, chars
    if (!counts(data, count)) {
        return false;
    }
    size_t timeSize = 4;
    const unsigned char* block = data + kHeader;
    auto blockSize = [&](size_t time) {
        return count[3] * (time + 1) + count[4] * 6 + count[5] + count[2] * (time + 4) + count[1] +
               count[0];
    };
    size_t end = kHeader + blockSize(4);
    if (end > size) {
        return false;
    }
    const bool laterVersion = data[4] >= '2';
    if (laterVersion) {
        if (end + kHeader > size || std::memcmp(data + end, "TZif", 4) != 0) {
            return false;
        }
        if (!counts(data + end, count)) {
            return false;
        }
        block = data + end + kHeader;
        timeSize = 8;
        end = end + kHeader + blockSize(8);
        if (end > size) {
            return false;
        }
    }
    if (count[4] == 0 || count[4] > kMaxTypes) {
        return false;
    }
    const size_t transitions = count[3];
    const size_t skipped = transitions > kMaxTransitions ? transitions - kMaxTransitions : 0;
    zone->transitionCount = transitions - skipped;
    const unsigned char* times = block;
    const unsigned char* indices = times + transitions * timeSize;
    const unsigned char* types = indices + transitions;
    for (size_t i = skipped; i < transitions; ++i) {
        if (indices[i] >= count[4]) {
            return false;
        }
        zone->transitions[i - skipped] = BigTime(times + i * timeSize, timeSize);
        zone->typeOf[i - skipped] = indices[i];
    }
    zone->typeCount = count[4];
    for (size_t i = 0; i < count[4]; ++i) {
        zone->types[i] =
            ZoneType{static_cast<int32_t>(Big32(types + 6 * i)), types[6 * i + 4] != 0};
    }
    const unsigned char* leaps = types + 6 * count[4] + count[5];
    const size_t leapSize = timeSize + 4;
    const size_t leapSkipped = count[2] > kMaxLeaps ? count[2] - kMaxLeaps : 0;
    zone->leapCount = count[2] - leapSkipped;
    for (size_t i = leapSkipped; i < count[2]; ++i) {
        zone->leapAt[i - leapSkipped] = BigTime(leaps + i * leapSize, timeSize);
        zone->leapCorrection[i - leapSkipped] =
            static_cast<int32_t>(Big32(leaps + i * leapSize + timeSize));
    }
    zone->fromFile = true;
    if (laterVersion && end < size && data[end] == '\n') {
        const unsigned char* footer = data + end + 1;
        const void* close = std::memchr(footer, '\n', size - end - 1);
        const size_t length =
            close != nullptr
                ? static_cast<size_t>(static_cast<const unsigned char*>(close) - footer)
                : 0;
        char text[256];  // a real footer is a few dozen characters
        if (length > 0 && length < sizeof text) {
            std::memcpy(text, footer, length);
            text[length] = '\0';
            zone->rule = ParseRule(text);
            zone->hasRule = true;
        }
    }
    return true;
}

// Reads the zone file at path into zone. A FIFO or device named by TZ never blocks the read.
bool ReadZoneFile(const char* path, Zone* zone) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool read = false;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<uint64_t>(info.st_size) <= kMaxFileSize) {
        const size_t size = static_cast<size_t>(info.st_size);
        std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
        size_t have = 0;
        while (data != nullptr && have < size) {
            const ssize_t got = ::read(fd, data.get() + have, size - have);
            if (got <= 0) {
                break;
            }
            have += static_cast<size_t>(got);
        }
        read = have == size && ParseZoneFile(data.get(), size, zone);
    }
    close(fd);
    return read;
}

// The zone of a TZ value (null: TZ is not set), as the C library finds it: an empty value is
// UTC, a leading ":" is dropped, a relative name lies below TZDIR or the zone directory, and a
// value that names no zone file is a rule. A program that runs with raised rights reads no zone
// file outside the zone directory, nor one with ".." on its way.
void ReadZone(const char* tz, Zone* zone) {
    if (tz != nullptr && *tz == '\0') {
        tz = "Universal";
    }
    if (tz != nullptr && *tz == ':') {
        ++tz;
    }
    const char* file = tz != nullptr ? tz : kDefaultZoneFile;
    if (*file == '\0') {
        return;  // UTC
    }
    const bool raised = getauxval(AT_SECURE) != 0;
    const bool allowed =
        !raised ||
        ((*file != '/' || std::strcmp(file, kDefaultZoneFile) == 0 ||
          std::strncmp(file, kDefaultZoneDirectory, sizeof kDefaultZoneDirectory - 1) == 0) &&
         std::strstr(file, "../") == nullptr);
    if (allowed) {
        if (*file == '/') {
            if (ReadZoneFile(file, zone)) {
                return;
            }
        } else {
            const char* directory = raised ? nullptr : getenv("TZDIR");
            if (directory == nullptr || *directory == '\0') {
                directory = kDefaultZoneDirectory;
            }
            const size_t directoryLength = std::strlen(directory);
            const size_t fileLength = std::strlen(file);
            char path[PATH_MAX];  // a longer path could not be opened
            if (directoryLength + fileLength + 2 <= sizeof path) {
                std::memcpy(path, directory, directoryLength);
                path[directoryLength] = '/';
                std::memcpy(path + directoryLength + 1, file, fileLength + 1);
                if (ReadZoneFile(path, zone)) {
                    return;
                }
            }
        }
    }
    if (tz != nullptr) {
        zone->rule = ParseRule(tz);
    }
}

bool IsZoneOf(const Zone& zone, const char* tz) {
    return tz == nullptr ? !zone.named : zone.named && std::strcmp(zone.name.get(), tz) == 0;
}

// The zones read so far, the current one first. Each stays as long as the process: a thread may
// still be converting with one when TZ changes. Read under the lock, kept across a fork so that
// no child inherits a zone half read.
struct ZoneState {
    OsLock lock;
    std::atomic<const Zone*> current{nullptr};  // read without the lock
    const Zone* read GUARDED_BY(lock) = nullptr;
};
constinit ZoneState zones;
[[maybe_unused]] const bool zoneLockKept =
    (OsKeepLockAcrossFork(&zones.lock, ForkLockLevel::kOuter, nullptr), true);

const Zone* ZoneOf(const char* tz) {
    OsLockHold guard(zones.lock);
    for (const Zone* zone = zones.read; zone != nullptr; zone = zone->next) {
        if (IsZoneOf(*zone, tz)) {
            zones.current.store(zone, std::memory_order_release);
            return zone;
        }
    }
    auto* zone = new (std::nothrow) Zone;
    if (zone == nullptr) {
        return zones.current.load(std::memory_order_acquire);
    }
    zone->named = tz != nullptr;
    if (tz != nullptr) {
        const size_t length = std::strlen(tz);
        zone->name.reset(new (std::nothrow) char[length + 1]);
        if (zone->name == nullptr) {
            delete zone;
            return zones.current.load(std::memory_order_acquire);
        }
        std::memcpy(zone->name.get(), tz, length + 1);
    }
    ReadZone(tz, zone);
    zone->next = zones.read;
    zones.read = zone;
    zones.current.store(zone, std::memory_order_release);
    return zone;
}

// The zone that TZ names now (within a record, as the record's note of the environment holds
// it): the one read before while TZ still names it.
const Zone* CurrentZone() {
    const char* tz = nullptr;
    if (!NotedTimeZone(&tz)) {
        tz = getenv("TZ");
    }
    const Zone* zone = zones.current.load(std::memory_order_acquire);
    if (zone != nullptr && IsZoneOf(*zone, tz)) {
        return zone;
    }
    return ZoneOf(tz);
}

// The offset and the leap seconds of a zone at a second.
struct AtSecond {
    int32_t offset = 0;
    bool daylight = false;
    int64_t leapCorrection = 0;
    int leapHit = 0;  // seconds of a leap second inserted right at this one
};

AtSecond ZoneAt(const Zone* zone, int64_t second) {
    AtSecond at;
    if (zone == nullptr) {
        return at;
    }
    if (!zone->fromFile) {
        at.daylight = RuleIsDaylight(zone->rule, second);
        at.offset = zone->rule.offset[at.daylight ? 1 : 0];
        return at;
    }
    const size_t count = zone->transitionCount;
    size_t type = 0;
    if (count == 0 || second < zone->transitions[0]) {
        // Before the table: the first type of standard time.
        while (type < zone->typeCount && zone->types[type].daylight) {
            ++type;
        }
        type = type == zone->typeCount ? 0 : type;
    } else if (second >= zone->transitions[count - 1] && zone->hasRule) {
        at.daylight = RuleIsDaylight(zone->rule, second);
        at.offset = zone->rule.offset[at.daylight ? 1 : 0];
        type = kMaxTypes;
    } else {
        size_t low = 0;  // transitions[low] <= second
        size_t high = count;
        while (high - low > 1) {
            const size_t middle = low + (high - low) / 2;
            (zone->transitions[middle] <= second ? low : high) = middle;
        }
        type = zone->typeOf[low];
    }
    if (type < kMaxTypes) {
        at.offset = zone->types[type].offset;
        at.daylight = zone->types[type].daylight;
    }
    size_t leap = zone->leapCount;
    while (leap > 0 && second < zone->leapAt[leap - 1]) {
        --leap;
    }
    if (leap > 0) {
        size_t i = leap - 1;
        at.leapCorrection = zone->leapCorrection[i];
        const bool inserted = i == 0 ? zone->leapCorrection[0] > 0
                                     : zone->leapCorrection[i] > zone->leapCorrection[i - 1];
        if (second == zone->leapAt[i] && inserted) {
            at.leapHit = 1;
            while (i > 0 && zone->leapAt[i] == zone->leapAt[i - 1] + 1 &&
                   zone->leapCorrection[i] == zone->leapCorrection[i - 1] + 1) {
                ++at.leapHit;
                --i;
            }
        }
    }
    return at;
}

}  // namespace

void LocalZoneAttach() {
    CurrentZone();
}

bool LocalZoneConvert(time_t second, tm* local) {
    // A record reads the clock several times within a second or two: each thread keeps the last
    // second it converted, with the zone it converted it in.
    struct Converted {
        const Zone* zone = nullptr;
        time_t second = 0;
        tm local{};
    };
    thread_local Converted last;
    const Zone* zone = CurrentZone();
    if (last.zone == zone && zone != nullptr && last.second == second) {
        *local = last.local;
        return true;
    }
    const AtSecond at = ZoneAt(zone, second);
    const int64_t wall = static_cast<int64_t>(second) + at.offset - at.leapCorrection;
    const int64_t days = FloorDiv(wall, kSecondsPerDay);
    const int64_t ofDay = wall - days * kSecondsPerDay;
    const CivilDate date = CivilFromDays(days);
    if (date.year - 1900 < INT32_MIN || date.year - 1900 > INT32_MAX) {
        return false;
    }
    *local = tm{};
    local->tm_year = static_cast<int>(date.year - 1900);
    local->tm_mon = date.month - 1;
    local->tm_mday = date.day;
    local->tm_yday = static_cast<int>(days - DaysFromCivil(date.year, 1, 1));
    local->tm_wday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);
    local->tm_hour = static_cast<int>(ofDay / 3600);
    local->tm_min = static_cast<int>(ofDay / 60 % 60);
    local->tm_sec = static_cast<int>(ofDay % 60) + at.leapHit;
    local->tm_isdst = at.daylight ? 1 : 0;
    local->tm_gmtoff = at.offset;
    local->tm_zone = nullptr;
    last = Converted{zone, second, *local};
    return true;
}

}  // namespace tarvo
