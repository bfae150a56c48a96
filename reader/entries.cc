// The entries of the reading commands: their selection, their day files, and the merged stream
// of the entries selected.
#include "reader/entries.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eventlog/logger_state.h"
#include "reader/visible_text.h"
#include "services/event_log.h"
#include "services/services.h"
#include "support/mbtext.h"
#include "support/timerec.h"

namespace tarvo {

// ---- Moments -------------------------------------------------------------------------------

// A local wall-clock moment as one comparable number: YYYYMMDDhhmmss.
int64_t KeyOf(const DayFileMoment& m) {
    // The first cast makes the whole product 64 bits wide: 2024-03-05 07:08:09 becomes
    // 20240305070809, too large for an int. Two digits for each field below the year make keys
    // compare as the moments do, and dividing a key by 1000000 leaves its date, which AddDirectory
    // relies on.
    return ((((static_cast<int64_t>(m.year) * 100 + m.month) * 100 + m.day) * 100 + m.hour) * 100 +
            m.minute) *
               100 +
           m.second;
}

static DayFileMoment MomentOf(const OsLocalTime& t) {
    return DayFileMoment{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

OsLocalTime LocalOf(const DayFileMoment& m) {
    OsLocalTime t{};
    t.year = static_cast<int16_t>(m.year);
    t.month = static_cast<int16_t>(m.month);
    t.day = static_cast<int16_t>(m.day);
    t.hour = static_cast<int16_t>(m.hour);
    t.minute = static_cast<int16_t>(m.minute);
    t.second = static_cast<int16_t>(m.second);
    return t;
}

static int64_t NowUtcSeconds() {
    return OsWallClockNs() / 1000000000;
}

static DayFileMoment LocalAt(int64_t utcSeconds) {
    OsLocalTime local{};
    OsUtcToLocalTime(utcSeconds, &local);
    return MomentOf(local);
}

// Reads "YYYY-MM-DD[( |T)HH:MM[:SS]]", "HH:MM[:SS]" (today), "now", "today", "yesterday",
// "tomorrow", or an offset from now such as "-1h", "+30min", "-2d".
bool ParseWhen(const std::string& text, DayFileMoment* out) {
    const DayFileMoment now = LocalAt(NowUtcSeconds());
    if (text == "now") {
        *out = now;
        return true;
    }
    // 2 stands for a text that is none of the three words.
    const int dayShift = text == "today"       ? 0
                         : text == "yesterday" ? -1
                         : text == "tomorrow"  ? 1
                                               : 2;
    if (dayShift != 2) {
        // A calendar day from today's date, not a day's seconds from now: a day of 23 or 25
        // hours lies between.
        const std::string date =
            IsoUtc((DaysOfDate(now.year, now.month, now.day) + dayShift) * 86400);
        DayFileMoment day{};
        // IsoUtc carries over month and year ends: a day before 2024-03-01 it gives
        // 2024-02-29T00:00:00Z. Only the date is read back, so hour, minute and second stay 0 and
        // the word means the start of that day.
        std::sscanf(date.c_str(), "%d-%d-%d", &day.year, &day.month, &day.day);
        *out = day;
        return true;
    }
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        char* end = nullptr;
        errno = 0;
        long long amount = std::strtoll(text.c_str() + 1, &end, 10);
        // The sign was taken from the first character, so a second one, as in "--5h", gives a
        // negative amount and is refused. The upper bound keeps the product below in range:
        // 100000000 weeks are about 6 * 10^13 seconds.
        if (errno != 0 || end == text.c_str() + 1 || amount < 0 || amount > 100000000LL) {
            return false;
        }
        // What follows the digits must be a unit name exactly: "-1.5h" leaves ".5h" and is
        // refused.
        const std::string unit = end;
        struct Unit {
            const char* name;
            long long seconds;
        };
        static const Unit kUnits[] = {
            {"s", 1},       {"sec", 1},       {"m", 60},        {"min", 60},    {"h", 3600},
            {"hour", 3600}, {"hours", 3600},  {"d", 86400},     {"day", 86400}, {"days", 86400},
            {"w", 604800},  {"week", 604800}, {"weeks", 604800}};
        for (const Unit& u : kUnits) {
            if (unit == u.name) {
                // The shift is in elapsed seconds and is turned into local time afterwards. Over a
                // clock change "-1d" therefore lands on another hour of the day, while "yesterday"
                // counts calendar days.
                const long long shift = amount * u.seconds;
                *out = LocalAt(NowUtcSeconds() + (text[0] == '-' ? -shift : shift));
                return true;
            }
        }
        return false;
    }
    int year = now.year, month = now.month, day = now.day, hour = 0, minute = 0, second = 0;
    char tail = '\0';
    int used = 0;
    std::string rest = text;
    // %n gives the characters consumed. Asking for 10 demands the padded form, so "2024-5-1",
    // which takes 8, is not read as a date and fails as a time below.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3 && used == 10) {
        rest = text.substr(10);
        if (rest.empty()) {
            rest.clear();
        } else if (rest[0] == ' ' || rest[0] == 'T') {
            rest = rest.substr(1);
        } else {
            return false;
        }
    }
    if (!rest.empty()) {
        // The %c catches a character after the seconds: "12:30:45x" fills four fields and is
        // refused.
        int fields = std::sscanf(rest.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail);
        if (fields == 2) {
            second = 0;
            used = 0;
            // Two fields also come from "12:30:" or "12:30x". The second scan consumes 5
            // characters of these 6, and the difference refuses them.
            if (std::sscanf(rest.c_str(), "%2d:%2d%n", &hour, &minute, &used) != 2 ||
                static_cast<size_t>(used) != rest.size()) {
                return false;
            }
        } else if (fields != 3) {
            return false;
        }
    }
    // %2d accepts a sign, so "2024-05-01 -1:30" gets this far with hour -1; the tests below zero
    // are for such input.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0) {
        return false;
    }
    *out = DayFileMoment{year, month, day, hour, minute, second};
    return true;
}

// Days from 1970-01-01 to a date, the inverse of the date part of IsoUtc. Years are counted from
// March, which puts the leap day at the end of a year. 2024-03-01 has era 5, year 24 and day 0 of
// that year: 5 * 146097 + 8766 - 719468 = 19783.
int64_t DaysOfDate(int year, int month, int day) {
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates towards zero, so a negative year is lowered first: -1 gives era -1, not
    // 0, and yearOfEra stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31
    // for April, 61 for May.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void AppendIsoLocal(const DayFileMoment& m, std::string* out) {
    // Written by hand: a timestamp a line, and the C library's formatting costs more than the
    // rest of the line.
    if (m.year < 0 || m.year > 9999) {
        char wide[64];
        std::snprintf(wide, sizeof wide, "%d-%02d-%02dT%02d:%02d:%02d", m.year, m.month, m.day,
                      m.hour, m.minute, m.second);
        *out += wide;
        return;
    }
    // The template is appended first and its digits are overwritten in place. The pointer is taken
    // after the append, which may move the string's buffer.
    const size_t at = out->size();
    out->append("0000-00-00T00:00:00");
    char* text = out->data() + at;
    // Fills a field from its last digit to its first, so 7 in two digits becomes "07". The value
    // must not be negative, and digits beyond the field's width are dropped.
    auto put = [text](size_t from, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) {
            text[from + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, m.year, 4);
    put(5, m.month, 2);
    put(8, m.day, 2);
    put(11, m.hour, 2);
    put(14, m.minute, 2);
    put(17, m.second, 2);
}

std::string IsoLocal(const DayFileMoment& m) {
    std::string text;
    AppendIsoLocal(m, &text);
    return text;
}

std::string IsoUtc(int64_t seconds) {
    // Days since the epoch to a civil date (proleptic Gregorian).
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    // The days were rounded down, so the rest lies within 0 to 86399 before 1970 too: second -1 is
    // day -1 with rest 86399, shown as 1969-12-31T23:59:59Z.
    int64_t rest = seconds - days * 86400;
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The leap days are taken out before dividing by 365. For the last day of an era, 146096, this
    // gives 145999 / 365 = 399; the plain division would give 400, a year too many.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year. Day 306 gives mp 10 and day 1: January 1.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[112];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

// ---- Sources -------------------------------------------------------------------------------

// The date a day file's name YYMMDD.EVT stands for, as YYYYMMDD; 0 for any other name.
static int DayOfFileName(std::string_view name) {
    // The extension counts in all capitals or all small letters; ".Evt" makes it no day file.
    if (name.size() != 10 || (name.substr(6) != ".EVT" && name.substr(6) != ".evt")) {
        return 0;
    }
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        digits[i] = name[i] - '0';
    }
    const int yy = digits[0] * 10 + digits[1];
    // Two-digit years turn over at 80: 80 is 1980 and 79 is 2079.
    const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    const int month = digits[2] * 10 + digits[3];
    const int day = digits[4] * 10 + digits[5];
    if (!IsDayOfYear(static_cast<int16_t>(yy), month, day)) {
        return 0;  // 241399.EVT names no day: it is no day file
    }
    return year * 10000 + month * 100 + day;
}

// The part after the last separator, empty when the path ends in one. A backslash separates only
// in the Windows style; elsewhere it may be part of a name.
static std::string BaseName(const std::string& path) {
    const size_t slash =
        path.find_last_of(OsNativePathStyle() == PathStyle::kWindows ? "\\/" : "/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string DirectoryOf(const std::string& path) {
    const size_t slash =
        path.find_last_of(OsNativePathStyle() == PathStyle::kWindows ? "\\/" : "/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

static std::string JoinPath(const std::string& directory, const std::string& name) {
    // Without this test an empty directory would put a separator in front, and the name would
    // point into the root.
    if (directory.empty()) {
        return name;
    }
    const char separator = OsNativePathStyle() == PathStyle::kWindows ? '\\' : '/';
    const char last = directory.back();
    if (last == '/' || (separator == '\\' && last == '\\')) {
        return directory + name;
    }
    return directory + separator + name;
}

// The system's text for an error, or "error N" when it gives none. Line ends and spaces at its end
// are cut because callers put it into a line of their own. The text is copied before the raw one
// is freed.
std::string SystemMessage(uint32_t error) {
    char* raw = nullptr;
    OsFormatSystemMessage(error, &raw);
    std::string text = raw != nullptr ? raw : "error " + std::to_string(error);
    OsFreeSystemMessage(raw);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool ParseCursor(const std::string& text, EntryOptions* options) {
    // The last colon splits, since a path may hold one itself: "C:\logs\240305.EVT:128" is the
    // file "C:\logs\240305.EVT" and offset 128. Both parts must be there, and *options changes
    // only when the whole cursor is good.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    char* end = nullptr;
    // strtoull does not clear errno on success, so an older error would otherwise look like an
    // offset out of range.
    errno = 0;
    unsigned long long offset = std::strtoull(text.c_str() + colon + 1, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    options->haveCursor = true;
    options->cursorFile = text.substr(0, colon);
    options->cursorOffset = offset;
    return true;
}

NlsConventions MachineConventions() {
    const NlsFormatInfo* info = NlsDateTimeInfo();
    if (info == nullptr) {
        return kNlsCConventions;
    }
    NlsConventions c{};
    // Packed by shifts, the first character in the lowest byte, so the value does not depend on
    // the machine's byte order.
    c.order = static_cast<int32_t>(
        static_cast<uint32_t>(info->order[0]) | static_cast<uint32_t>(info->order[1]) << 8 |
        static_cast<uint32_t>(info->order[2]) << 16 | static_cast<uint32_t>(info->order[3]) << 24);
    c.dateSeparator = info->dateSeparator;
    c.timeSeparator = info->timeSeparator;
    c.dateFlags = info->dateFlags;
    return c;
}

// ---- Selection -----------------------------------------------------------------------------

bool SameLetters(std::string_view a, std::string_view b) {
    // Folds only ASCII a to z, whatever the locale; other bytes must be equal as they stand.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// 1 for yes, 0 for no and -1 for anything else, so a caller cannot take the result as a plain
// truth value.
int YesOrNo(std::string_view value) {
    for (const char* yes : {"1", "yes", "y", "true", "on"}) {
        if (SameLetters(value, yes)) {
            return 1;
        }
    }
    for (const char* no : {"0", "no", "n", "false", "off"}) {
        if (SameLetters(value, no)) {
            return 0;
        }
    }
    return -1;
}

bool NameSelected(std::string_view pattern, std::string_view name) {
    if (OsGlobMatches(pattern, name)) {
        return true;
    }
    // A second chance for a plain word: "alarm" selects "ALARM.EXE" by the part before the last
    // dot, in any case. A pattern with a dot or a wildcard has the glob match alone.
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos &&
           pattern.find_first_of(".*?[") == std::string_view::npos &&
           SameLetters(pattern, name.substr(0, dot));
}

// Decides the smart case of CompileGrep. The letter of an escape does not count, so "\Sfail" has
// no capital and ignores case, while "Fail" has one.
bool PatternHasCapital(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char escape = pattern[++i];
            // The digits of \xHH and \uHHHH and the letter of \cX belong to the escape.
            i += escape == 'x' ? 2 : escape == 'u' ? 4 : escape == 'c' ? 1 : 0;
        } else if (IsMbbLead(static_cast<unsigned char>(c)) != 0) {
            // The second byte of a double-byte character can have the value of an ASCII capital,
            // so it is stepped over.
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            return true;
        }
    }
    return false;
}

bool CompileGrep(const std::string& pattern, GrepCase rule, std::regex* out, std::string* why) {
    const bool sensitive =
        rule == GrepCase::kSensitive || (rule == GrepCase::kSmart && PatternHasCapital(pattern));
    // The constructor throws on a bad pattern before anything is assigned, so *out keeps what it
    // held.
    try {
        *out = std::regex(pattern, sensitive ? std::regex::ECMAScript
                                             : std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error& error) {
        *why = error.what();
        return false;
    }
    return true;
}

// These names are also what Selected compares the asked kinds with, exactly and with case, so
// changing one changes what the option accepts.
const char* KindName(DayFileEntryKind kind) {
    switch (kind) {
        case DayFileEntryKind::kRecord:
            return "record";
        case DayFileEntryKind::kOpen:
            return "open";
        case DayFileEntryKind::kGap:
            return "gap";
        case DayFileEntryKind::kUnparsed:
            break;
    }
    return "unparsed";
}

// The node an entry is shown with: the bracket's, else the name of its merged directory.
std::string_view NodeOf(const DayFileEntry& entry, const Group& group) {
    // The view points into the entry or the group and holds no longer than they do.
    return entry.hasNode ? entry.node : std::string_view(group.node);
}

// A record that no rule matched still has a class name, so Selected can be asked for
// "unclassified" like any other class.
const char* ClassOf(const AlarmVerdict& verdict) {
    return verdict.rule != nullptr ? AlarmClassName(verdict.rule->cls) : "unclassified";
}

// Each filter that is set must pass, and within one filter a single match is enough. The entry
// must have been stamped before: an unparsed entry or a gap is judged by the moment StampEntry
// lends it.
bool Selected(const EntryOptions& o, const DayFileEntry& e, const Group& group) {
    const int64_t key = KeyOf(e.moment);
    // Both bounds are inclusive: an entry of exactly the since or until second is kept.
    if (o.haveSince && key < KeyOf(o.since)) {
        return false;
    }
    if (o.haveUntil && key > KeyOf(o.until)) {
        return false;
    }
    if (!o.kinds.empty() &&
        std::find(o.kinds.begin(), o.kinds.end(), KindName(e.kind)) == o.kinds.end()) {
        return false;
    }
    // Asking for a module, a node or a text leaves out opens, gaps and unparsed entries, whatever
    // they hold.
    if (!o.modules.empty() || !o.nodes.empty() || !o.greps.empty()) {
        if (e.kind != DayFileEntryKind::kRecord) {
            return false;
        }
    }
    if (!o.modules.empty() &&
        std::none_of(o.modules.begin(), o.modules.end(),
                     [&](const std::string& m) { return NameSelected(m, e.module); })) {
        return false;
    }
    if (!o.nodes.empty()) {
        const std::string_view node = NodeOf(e, group);
        if (std::none_of(o.nodes.begin(), o.nodes.end(),
                         [&](const std::string& n) { return NameSelected(n, node); })) {
            return false;
        }
    }
    if (!o.classes.empty() || !o.priorities.empty()) {
        // Without an alarm table no record can be classified, so a filter by class or priority
        // then selects nothing.
        if (e.kind != DayFileEntryKind::kRecord || o.alarms == nullptr) {
            return false;
        }
        AlarmVerdict verdict;
        // Only the first text of the record takes part in the classification.
        ClassifyRecord(*o.alarms, e.module, e.texts.empty() ? std::string_view() : e.texts[0],
                       &verdict);
        const std::string_view cls = ClassOf(verdict);
        if (!o.classes.empty() &&
            std::none_of(o.classes.begin(), o.classes.end(),
                         [&](const std::string& c) { return SameLetters(c, cls); })) {
            return false;
        }
        const std::string_view priority =
            verdict.rule != nullptr ? PriorityName(*o.alarms, verdict.rule->priority) : "";
        if (!o.priorities.empty() &&
            std::none_of(o.priorities.begin(), o.priorities.end(),
                         [&](const std::string& p) { return SameLetters(p, priority); })) {
            return false;
        }
    }
    if (!o.greps.empty()) {
        // One pattern found in one text is enough. The texts are searched one by one, so a match
        // cannot run from one into the next.
        bool matched = false;
        for (const std::regex& re : o.greps) {
            for (std::string_view text : e.texts) {
                if (std::regex_search(text.begin(), text.end(), re)) {
                    matched = true;
                    break;
                }
            }
            if (matched) {
                break;
            }
        }
        if (!matched) {
            return false;
        }
    }
    return true;
}

// Copies runs of ASCII and valid UTF-8 sequences as they are, and turns each other byte into a
// character of its own, so that no byte is lost.
void AppendUtf8Text(std::string* out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t ascii = i;
        while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
            ++ascii;
        }
        out->append(text.data() + i, ascii - i);
        i = ascii;
        if (i == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        const bool valid = length > 0;
        if (valid) {
            out->append(text.substr(i, length));
            i += length;
        } else {
            // The byte is taken as the code point of the same number, as in Latin-1: 0xE9 becomes
            // 0xC3 0xA9. Two bytes are enough for 0x80 to 0xFF.
            out->push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out->push_back(static_cast<char>(0x80 | (byte & 0x3F)));
            ++i;
        }
    }
}
// ---- The stream ----------------------------------------------------------------------------

void TellUnread(Group& group, const Source& source, const std::string& why, bool skipped) {
    std::fprintf(stderr, "tarvo-eventlog: %s: %s \"%s\": %s\n", group.command,
                 skipped ? "passed over" : "cannot read", source.path.c_str(), why.c_str());
    // A name passed over is told but not counted, so it does not make the reading a failed one.
    if (!skipped) {
        ++group.failures;
    }
}

int FailuresOf(const std::vector<Group>& groups) {
    int failures = 0;
    for (const Group& group : groups) {
        failures += group.failures;
    }
    return failures;
}

// Reads the group's next entry (across its files) into group.entry; false at its end. more:
// the last file may still grow.
bool NextEntry(Group& group, const EntryOptions& options, bool more) {
    while (group.current < group.files.size()) {
        Source& source = *group.files[group.current];
        const bool last = group.current + 1 == group.files.size();
        // refused keeps a file that failed from being opened and told again at later calls.
        if (source.file == kOsRawNone && !source.refused) {
            std::string why;
            bool skipped = false;
            if (OpenSource(&source, &why, &skipped) != 0) {
                source.refused = true;
                TellUnread(group, source, why, skipped);
            }
        }
        if (source.file != kOsRawNone) {
            uint32_t error = 0;
            // Only the last file is read as one that may grow; what stands at the end of an
            // earlier one is given at once.
            if (NextInSource(&source, options.writer, more && last, &group.entry, &error)) {
                // Stamped once for each entry and in file order, since every stamp moves the
                // source's clock on.
                group.entryUtc = StampEntry(&source, &group.entry);
                return true;
            }
            if (error != 0) {
                // A failed read ends this file only: the group goes on with its next one.
                source.refused = true;
                TellUnread(group, source, SystemMessage(error), false);
                CloseSource(&source);
            }
        }
        // current stays on the last file, so a later call looks there again for what was added.
        if (last) {
            return false;
        }
        if (!more) {
            CloseSource(&source);
        }
        ++group.current;
    }
    return false;
}

CursorGate CursorGateOf(const EntryOptions& options) {
    CursorGate gate{};
    // Without a cursor the gate is open from the start.
    gate.passed = !options.haveCursor;
    gate.day = DayOfFileName(BaseName(options.cursorFile));
    gate.offset = options.cursorOffset;
    // The file is known by its identity rather than its path, so another spelling of the path
    // still matches. If the path names no file any more, haveId is false and Beyond has only the
    // day to go by.
    gate.haveId = options.haveCursor && OsIdentityOfPath(options.cursorFile.c_str(), &gate.id) == 0;
    return gate;
}

// With the cursor 240305.EVT:500, the entry at 500 in that file is held back and one at 620
// passes. From other files, those of 240306 pass and those of 240304 or of the same day do not. A
// cursor file whose name gives no day lets no other file through this way.
bool CursorGate::Beyond(const DayFileEntry& e, const Source& source) const {
    if (passed) {
        return true;
    }
    if (haveId && source.opened && OsSameFile(source.id, id)) {
        return e.offset > offset;
    }
    return source.day > day && day != 0;
}

bool CursorGate::After(const DayFileEntry& e, const Source& source) {
    // Only an entry of the cursor's own file opens the gate for good. One from a later day passes
    // by itself, and entries of other groups that come after it in the merge are still judged one
    // by one.
    if (!passed && Beyond(e, source) && haveId && source.opened && OsSameFile(source.id, id)) {
        passed = true;  // past the cursor in its own file: every entry from here on
    }
    return Beyond(e, source);
}

uint32_t AddDirectory(const std::string& directory, const EntryOptions& options, Group* group,
                      std::string* failure) {
    std::vector<std::string> names;
    const uint32_t error = OsListDirectory(directory.c_str(), &names);
    if (error != 0) {
        *failure = "cannot list the directory \"" + directory + "\": " + SystemMessage(error);
        return error;
    }
    std::vector<std::pair<int, std::string>> days;
    for (const std::string& name : names) {
        const int day = DayOfFileName(name);
        if (day == 0) {
            continue;
        }
        // Whole days are compared: since 20240305070809 becomes 20240305, so the file of the
        // boundary day is kept and Selected decides on its entries.
        if (options.haveSince && day < KeyOf(options.since) / 1000000) {
            continue;
        }
        if (options.haveUntil && day > KeyOf(options.until) / 1000000) {
            continue;
        }
        days.emplace_back(day, name);
    }
    // By day, then by name, so two names of one day that differ in the case of the extension have
    // a fixed order.
    std::sort(days.begin(), days.end());
    for (const auto& [day, name] : days) {
        // Each source is allocated on its own, so its address stays when the vectors grow or the
        // group is moved; CursorKeeper and KeptEntry hold pointers to it.
        auto source = std::make_unique<Source>();
        source->path = JoinPath(directory, name);
        source->day = day;
        // Makes OpenSource report a name that is no regular file as skipped, not as a failure.
        source->inDirectory = true;
        group->files.push_back(std::move(source));
    }
    return 0;
}

// Builds the groups that ForEachSelectedWhile merges, each one a sequence of files read one after
// another. Files named in the options take precedence, and directories are then not looked at. A
// directory that cannot be listed shows in its group's failures, not in the result, which is 0.
int OpenEntries(const char* command, const EntryOptions& options, std::vector<Group>* out,
                bool* listed) {
    std::vector<Group>& groups = *out;
    *listed = options.files.empty();
    if (*listed) {
        std::vector<std::string> directories = options.directories;
        if (directories.empty()) {
            // With neither files nor directories given, the configured ALMPATH is read, or the
            // current directory when it is not set.
            const char* alarm = ConfigTableGet("ALMPATH");
            directories.emplace_back(alarm != nullptr && alarm[0] != '\0' ? alarm : ".");
        }
        for (const std::string& directory : directories) {
            Group group;
            group.directory = directory;
            if (directories.size() > 1 || !options.directories.empty()) {
                group.node = BaseName(directory == "." ? std::string() : directory);
            }
            group.command = command;
            std::string failure;
            if (AddDirectory(directory, options, &group, &failure) != 0) {
                std::fprintf(stderr, "tarvo-eventlog: %s: %s\n", command, failure.c_str());
                ++group.failures;
            }
            // Added even when the listing failed, so that FailuresOf counts it; with no files it
            // gives no entries.
            groups.push_back(std::move(group));
        }
        if (options.directories.empty() && groups.size() == 1) {
            groups[0].node.clear();
        }
    } else {
        for (const std::string& path : options.files) {
            const std::string directory = DirectoryOf(path);
            // Directories are compared as written, so "logs/240305.EVT" and "./logs/240306.EVT"
            // fall into two groups.
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const Group& g) { return g.directory == directory; });
            if (it == groups.end()) {
                groups.emplace_back();
                groups.back().directory = directory;
                it = groups.end() - 1;
            }
            auto source = std::make_unique<Source>();
            source->path = path;
            source->day = DayOfFileName(BaseName(path));
            it->files.push_back(std::move(source));
        }
        for (Group& group : groups) {
            // Names that give no day have day 0 and come first. The sort is stable, so files of
            // the same day stay in the order they were given.
            std::stable_sort(group.files.begin(), group.files.end(),
                             [](const auto& a, const auto& b) { return a->day < b->day; });
            if (groups.size() > 1) {
                group.node = BaseName(group.directory);
            }
        }
    }
    for (Group& group : groups) {
        group.command = command;
    }
    return 0;
}

void ForEachSelected(std::vector<Group>& groups, const EntryOptions& options,
                     const std::function<void(size_t groupIndex, Group& group)>& each) {
    ForEachSelectedWhile(groups, options, [&each](size_t g, Group& group) {
        each(g, group);
        return true;
    });
}

// Merges the groups by local moment, holding one entry of each. Within a group the order of the
// files is kept even where a moment goes back, as only the entry at its head is compared. The
// reading ends when all groups are used up or each returns false.
void ForEachSelectedWhile(std::vector<Group>& groups, const EntryOptions& options,
                          const std::function<bool(size_t groupIndex, Group& group)>& each) {
    CursorGate gate = CursorGateOf(options);
    // The files as they are now; a follow goes on from where this reading ends.
    const bool more = false;
    for (Group& group : groups) {
        group.hasEntry = NextEntry(group, options, more);
    }
    for (;;) {
        // The group whose entry comes first; groups in their order where moments are equal.
        size_t first = groups.size();
        for (size_t g = 0; g < groups.size(); ++g) {
            // A strict comparison, so a later group with an equal moment does not displace an
            // earlier one.
            if (groups[g].hasEntry &&
                (first == groups.size() ||
                 KeyOf(groups[g].entry.moment) < KeyOf(groups[first].entry.moment))) {
                first = g;
            }
        }
        if (first == groups.size()) {
            break;
        }
        Group& group = groups[first];
        // The gate comes first and sees every entry: if Selected came first, an entry it drops
        // could not open the gate. each is called only for entries that pass both.
        if (gate.After(group.entry, *group.files[group.current]) &&
            Selected(options, group.entry, group) && !each(first, group)) {
            return;
        }
        // Only the group just used moves on, and only after each has returned, because the entry's
        // views point into the source's window, which the next read may change.
        group.hasEntry = NextEntry(group, options, more);
    }
}

}  // namespace tarvo
