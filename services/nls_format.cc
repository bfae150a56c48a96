#include "services/nls_format.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "os/os.h"
#include "services/native.h"

namespace tarvo {

namespace {

// What a conversion of a strftime format stands for.
enum class Part : char { kDay, kMonth, kShortYear, kFullYear, kHour, kMinute, kSecond };

constexpr int kMaxParts = 16;

// The parts of a format in their order, and the first character written after each one before
// the next part begins (0 when the next part follows at once).
struct FormatScan {
    Part parts[kMaxParts];
    bool zeroPadded[kMaxParts];
    char after[kMaxParts];
    int count;
};

// Expansions of %x or %X, as the caller gives them.
struct Expansions {
    const char* date;
    const char* time;
};

void AddLiteral(FormatScan* scan, char c) {
    if (scan->count > 0 && scan->after[scan->count - 1] == '\0') {
        scan->after[scan->count - 1] = c;
    }
}

void AddPart(FormatScan* scan, Part part, bool zeroPadded) {
    if (scan->count >= kMaxParts) {
        return;
    }
    scan->parts[scan->count] = part;
    scan->zeroPadded[scan->count] = zeroPadded;
    scan->after[scan->count] = '\0';
    ++scan->count;
}

void Scan(const char* format, const Expansions& expansions, int depth, FormatScan* scan) {
    if (format == nullptr) {
        return;
    }
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            AddLiteral(scan, *p);
            continue;
        }
        // %[flags][width][E|O]conversion
        bool noZero = false;
        bool forceZero = false;
        ++p;
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') {
            noZero = noZero || *p == '-' || *p == '_';
            forceZero = forceZero || *p == '0';
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        if (*p == 'E' || *p == 'O') {
            ++p;
        }
        const char* expansion = nullptr;
        switch (*p) {
            case '\0':
                return;
            case 'd':
                AddPart(scan, Part::kDay, !noZero);
                break;
            case 'e':
                AddPart(scan, Part::kDay, forceZero);
                break;
            case 'm':
                AddPart(scan, Part::kMonth, !noZero);
                break;
            case 'b':
            case 'B':
            case 'h':
                AddPart(scan, Part::kMonth, false);  // a month name has no leading zero
                break;
            case 'y':
            case 'g':
                AddPart(scan, Part::kShortYear, true);
                break;
            case 'Y':
            case 'G':
                AddPart(scan, Part::kFullYear, true);
                break;
            case 'H':
            case 'I':
            case 'k':
            case 'l':
                AddPart(scan, Part::kHour, true);
                break;
            case 'M':
                AddPart(scan, Part::kMinute, true);
                break;
            case 'S':
                AddPart(scan, Part::kSecond, true);
                break;
            case 'D':
                expansion = "%m/%d/%y";
                break;
            case 'F':
                expansion = "%Y-%m-%d";
                break;
            case 'T':
                expansion = "%H:%M:%S";
                break;
            case 'R':
                expansion = "%H:%M";
                break;
            case 'r':
                expansion = "%I:%M:%S %p";
                break;
            case 'x':
                expansion = depth == 0 ? expansions.date : nullptr;
                break;
            case 'X':
                expansion = depth == 0 ? expansions.time : nullptr;
                break;
            case '%':
                AddLiteral(scan, '%');
                break;
            case 'n':
                AddLiteral(scan, '\n');
                break;
            case 't':
                AddLiteral(scan, '\t');
                break;
            default:
                break;  // weekday names, am/pm, zones and the like: neither a part nor text
        }
        if (expansion != nullptr) {
            Scan(expansion, expansions, depth + 1, scan);
        }
    }
}

int FindPart(const FormatScan& scan, Part part, Part alternative) {
    for (int i = 0; i < scan.count; ++i) {
        if (scan.parts[i] == part || scan.parts[i] == alternative) {
            return i;
        }
    }
    return -1;
}

bool Printable(char c) {
    return c >= 0x20 && c <= 0x7e;
}

// The separator after the part at first, or after the next part when that gives none.
char SeparatorAfter(const FormatScan& scan, int first, int second, char fallback) {
    if (Printable(scan.after[first])) {
        return scan.after[first];
    }
    if (second >= 0 && Printable(scan.after[second])) {
        return scan.after[second];
    }
    return fallback;
}

}  // namespace

bool NlsParseDateFormat(const char* format, const char* localeDateFormat, NlsConventions* out) {
    FormatScan scan{};
    Scan(format, Expansions{localeDateFormat, nullptr}, 0, &scan);
    int day = FindPart(scan, Part::kDay, Part::kDay);
    int month = FindPart(scan, Part::kMonth, Part::kMonth);
    int year = FindPart(scan, Part::kShortYear, Part::kFullYear);
    if (day < 0 || month < 0 || year < 0) {
        return false;
    }

    // The order of the three parts follows from the one that comes first: month/day/year,
    // day/month/year or year/month/day (and the rarer orders fall in with these).
    int first = day;
    int32_t order = 1;
    if (month < first) {
        first = month;
        order = 0;
    }
    if (year < first) {
        first = year;
        order = 2;
    }
    int second = -1;
    for (int index : {day, month, year}) {
        if (index > first && (second < 0 || index < second)) {
            second = index;
        }
    }

    unsigned char flags = 0;
    if (scan.zeroPadded[month]) {
        flags |= 1;
    }
    if (scan.zeroPadded[day]) {
        flags |= 2;
    }
    if (scan.parts[year] == Part::kFullYear) {
        flags |= 4;
    }
    out->order = order;
    out->dateSeparator = SeparatorAfter(scan, first, second, '/');
    out->dateFlags = flags;
    return true;
}

char NlsParseTimeSeparator(const char* format, const char* localeTimeFormat) {
    FormatScan scan{};
    Scan(format, Expansions{nullptr, localeTimeFormat}, 0, &scan);
    int hour = FindPart(scan, Part::kHour, Part::kHour);
    if (hour < 0) {
        return ':';
    }
    int next = hour + 1 < scan.count ? hour + 1 : -1;
    return SeparatorAfter(scan, hour, next, ':');
}

void NlsFillFormatInfo(const NlsConventions& conventions, NlsFormatInfo* info) {
    std::memset(info, 0, sizeof *info);
    uint32_t order = static_cast<uint32_t>(conventions.order);
    for (int i = 0; i < 4; ++i) {
        info->order[i] = static_cast<unsigned char>(order >> (8 * i));
    }
    info->dateSeparator = conventions.dateSeparator;
    info->timeSeparator = conventions.timeSeparator;
    info->dateFlags = conventions.dateFlags;
}

namespace {

// Built once, at the first call from any thread, and kept for the life of the process. The
// build runs under a lock kept across a fork: a process that forks meanwhile waits until the
// record is made, so that no child inherits a build begun by a thread it does not have (nor
// the system's locale data half-read). Ready before any code runs, nothing to destroy.
struct FormatInfoState {
    OsLock lock;
    std::atomic<bool> built{false};
    // Written under the lock; read through the pointer that NlsDateTimeInfo gives once built.
    NlsFormatInfo info GUARDED_BY(lock){};
};

constinit FormatInfoState formatInfo{};
[[maybe_unused]] const bool formatInfoLockKept =
    (OsKeepLockAcrossFork(&formatInfo.lock, ForkLockLevel::kOuter, nullptr), true);

}  // namespace

const NlsFormatInfo* NlsDateTimeInfo() {
    FormatInfoState& state = formatInfo;
    if (!state.built.load(std::memory_order_acquire)) {
        OsLockHold guard(state.lock);
        if (!state.built.load(std::memory_order_relaxed)) {
            state.info = NativeNlsFormatInfo();
            state.built.store(true, std::memory_order_release);
        }
    }
    return &state.info;
}

}  // namespace tarvo
