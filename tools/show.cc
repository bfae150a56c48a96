// tarvo-eventlog show: reads day files back.
//
// The sources are the day files given, or those of the alarm directory (or of each --dir),
// oldest first. Files of one directory form one stream, in file order; the streams of several
// directories (a collector's copies of several nodes) are merged by the entries' moments. The
// stream is positioned after a cursor before anything is selected, so that a selection that
// leaves the cursor's own entry out skips nothing after it.
#include "tools/show.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "eventlog/logger_state.h"
#include "logfiles/day_file_reader.h"
#include "platform/event_log.h"
#include "platform/nls_format.h"
#include "platform/os.h"
#include "platform/process_io.h"
#include "platform/services.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;

// ---- Moments -------------------------------------------------------------------------------

// A local wall-clock moment as one comparable number: YYYYMMDDhhmmss.
int64_t KeyOf(const DayFileMoment& m) {
    return ((((static_cast<int64_t>(m.year) * 100 + m.month) * 100 + m.day) * 100 + m.hour) * 100 +
            m.minute) *
               100 +
           m.second;
}

DayFileMoment MomentOf(const OsLocalTime& t) {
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

int64_t NowUtcSeconds() {
    return OsWallClockNs() / 1000000000;
}

DayFileMoment LocalAt(int64_t utcSeconds) {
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
    const int dayShift = text == "today"       ? 0
                         : text == "yesterday" ? -1
                         : text == "tomorrow"  ? 1
                                               : 2;
    if (dayShift != 2) {
        DayFileMoment day = LocalAt(NowUtcSeconds() + dayShift * 86400LL);
        day.hour = day.minute = day.second = 0;
        *out = day;
        return true;
    }
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        char* end = nullptr;
        errno = 0;
        long long amount = std::strtoll(text.c_str() + 1, &end, 10);
        if (errno != 0 || end == text.c_str() + 1 || amount < 0 || amount > 100000000LL) {
            return false;
        }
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
        int fields = std::sscanf(rest.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail);
        if (fields == 2) {
            second = 0;
            used = 0;
            if (std::sscanf(rest.c_str(), "%2d:%2d%n", &hour, &minute, &used) != 2 ||
                static_cast<size_t>(used) != rest.size()) {
                return false;
            }
        } else if (fields != 3) {
            return false;
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0) {
        return false;
    }
    *out = DayFileMoment{year, month, day, hour, minute, second};
    return true;
}

std::string IsoLocal(const DayFileMoment& m) {
    // Written by hand: a timestamp a line, and the C library's formatting costs more than the
    // rest of the line.
    std::string text = "0000-00-00T00:00:00";
    auto put = [&text](size_t at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) {
            text[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        }
    };
    if (m.year < 0 || m.year > 9999) {
        char wide[64];
        std::snprintf(wide, sizeof wide, "%d-%02d-%02dT%02d:%02d:%02d", m.year, m.month, m.day,
                      m.hour, m.minute, m.second);
        return wide;
    }
    put(0, m.year, 4);
    put(5, m.month, 2);
    put(8, m.day, 2);
    put(11, m.hour, 2);
    put(14, m.minute, 2);
    put(17, m.second, 2);
    return text;
}

std::string IsoUtc(int64_t seconds) {
    // Days since the epoch to a civil date (proleptic Gregorian).
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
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
int DayOfFileName(std::string_view name) {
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
    const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    return year * 10000 + (digits[2] * 10 + digits[3]) * 100 + digits[4] * 10 + digits[5];
}

std::string BaseName(const std::string& path) {
    const size_t slash =
        path.find_last_of(OsNativePathStyle() == PathStyle::kWindows ? "\\/" : "/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash =
        path.find_last_of(OsNativePathStyle() == PathStyle::kWindows ? "\\/" : "/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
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

// One day file: its path, the date of its name, and its bytes as read so far.
struct Source {
    std::string path;
    int day = 0;
    std::string bytes;
    size_t parsed = 0;  // bytes taken by entries so far
    DayFileMoment lastMoment{};
};

// Files of one directory, read as one stream.
struct Group {
    std::string directory;  // empty for files given without one
    std::string node;       // the directory's name where several directories are merged
    std::vector<std::unique_ptr<Source>> files;
    size_t current = 0;
    DayFileEntry entry{};
    bool hasEntry = false;
    int64_t lastUtc = INT64_MIN;
};

// Appends what the file holds from bytes.size() on. 0, or the system's error.
uint32_t ReadMore(Source* source) {
    OsRawFile file = OsRawOpen(source->path.c_str(), kOsRawReadData,
                               kOsRawShareRead | kOsRawShareWrite, kOsRawOpenExisting);
    if (file == kOsRawNone) {
        uint32_t error = OsLastError();
        return error != 0 ? error : 2;
    }
    // To where the last read ended (a seek moves at most 2 GiB at a time).
    for (uint64_t left = source->bytes.size(), step; left > 0; left -= step) {
        step = left < 0x40000000u ? left : 0x40000000u;
        if (OsRawSeek(file, static_cast<int32_t>(step), 1) == kOsRawSeekFailed &&
            source->bytes.size() < kOsRawSeekFailed) {
            const uint32_t error = OsLastError();
            OsRawClose(file);
            return error != 0 ? error : 5;
        }
    }
    // Read straight into the bytes kept, which grow once to the file's size.
    const OsFileStamp stamp = OsStatFile(source->path.c_str());
    if (stamp.exists && stamp.size > source->bytes.size()) {
        source->bytes.reserve(static_cast<size_t>(stamp.size));
    }
    constexpr size_t kChunk = 1 << 20;
    for (;;) {
        const size_t had = source->bytes.size();
        source->bytes.resize(had + kChunk);
        uint32_t got = 0;
        const int read = OsRawRead(file, source->bytes.data() + had, kChunk, &got);
        source->bytes.resize(had + (read != 0 ? got : 0));
        if (read == 0) {
            uint32_t error = OsLastError();
            OsRawClose(file);
            return error != 0 ? error : 5;
        }
        if (got == 0) {
            break;
        }
    }
    OsRawClose(file);
    return 0;
}

// ---- Options -------------------------------------------------------------------------------

enum class Output { kText, kRaw, kJson };

struct Options {
    bool haveSince = false, haveUntil = false;
    DayFileMoment since{}, until{};
    std::vector<std::string> modules, nodes, kinds, directories, files;
    std::vector<std::regex> greps;
    long lines = -1;
    bool reverse = false, utc = false, follow = false;
    bool haveCursor = false;
    std::string cursorFile;
    uint64_t cursorOffset = 0;
    Output output = Output::kText;
    std::vector<std::string> fields;
    NlsConventions writer{};
};

const char* const kFieldNames[] = {"kind",      "file", "offset", "cursor", "date", "time",
                                   "timestamp", "node", "module", "texts",  "data", "cut"};
// The fields by number, in the order of kFieldNames.
enum Field {
    kKind,
    kFile,
    kOffset,
    kCursor,
    kDate,
    kTime,
    kTimestamp,
    kNode,
    kModule,
    kTexts,
    kData,
    kCut
};
constexpr int kFirstRecordField = kNode;  // the fields from here on are those of records only

int Usage(const std::string& reason) {
    std::fprintf(stderr, "tarvo-eventlog: show: %s (see tarvo-eventlog show --help)\n",
                 reason.c_str());
    return kUsage;
}

void PrintHelp() {
    std::printf(
        "usage: tarvo-eventlog show [OPTION]... [FILE]...\n"
        "Prints the entries of day files: records, the banners of a log's open, and bytes that\n"
        "are neither (\"unparsed\"). Without FILE, the day files of the alarm directory, oldest\n"
        "first.\n"
        "Selection (the same option twice: either; different options: both):\n"
        "  -S, --since WHEN      entries at or after WHEN, and only day files from its date on\n"
        "  -U, --until WHEN      entries at or before WHEN, and only day files up to its date\n"
        "                        WHEN: 2024-03-05, \"2024-03-05 09:05[:00]\", 2024-03-05T09:05,\n"
        "                        09:05 (today), now, today, yesterday, tomorrow, or an offset\n"
        "                        from now: -1h, +30min, -2d, -1w (s, min, h, d, w)\n"
        "      --module NAME     records of this program (letter case ignored)\n"
        "      --node NAME       records of this node (from [NODE::PROGRAM], or of --dir NAME)\n"
        "  -g, --grep REGEX      records with a text that REGEX (ECMAScript) matches\n"
        "      --kind KIND       record, open or unparsed\n"
        "  -n, --lines N         only the last N entries selected\n"
        "  -r, --reverse         newest first\n"
        "      --after-cursor C  only entries after the one whose cursor is C (see --output json)\n"
        "Sources:\n"
        "      --dir DIR         the day files of DIR (repeatable: the directories' entries are\n"
        "                        merged by time, each keeping its node and file)\n"
        "      --date-format FMT the writer's date and time format when it differs from this\n"
        "                        machine's, as strftime writes it: \"%%d.%%m.%%y %%H:%%M:%%S\"\n"
        "Output:\n"
        "  -o, --output MODE     text (default: one line an entry), raw (the entries' bytes as\n"
        "                        they stand in the file), or json (one object a line)\n"
        "      --fields LIST     the JSON keys to give, separated by commas, of: kind, file,\n"
        "                        offset, cursor, date, time, timestamp, node, module, texts,\n"
        "                        data, cut\n"
        "      --utc             timestamps in UTC (the hour that repeats when daylight saving\n"
        "                        time ends is told apart by the order of the file)\n"
        "  -f, --follow          after the entries selected, print each new one as it is\n"
        "                        written, on into the next day's file; takes no lock\n"
        "  -h, --help            this text\n"
        "Exit status: 0 (also when nothing was selected), 1 a file or directory could not be\n"
        "read, 2 bad usage.\n");
}

bool ParseCursor(const std::string& text, Options* options) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    char* end = nullptr;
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
    c.order = static_cast<int32_t>(
        static_cast<uint32_t>(info->order[0]) | static_cast<uint32_t>(info->order[1]) << 8 |
        static_cast<uint32_t>(info->order[2]) << 16 | static_cast<uint32_t>(info->order[3]) << 24);
    c.dateSeparator = info->dateSeparator;
    c.timeSeparator = info->timeSeparator;
    c.dateFlags = info->dateFlags;
    return c;
}

// Gives -1 when the options are good, else the exit status (help, or bad usage).
int ParseOptions(int argc, char** argv, Options* options) {
    enum {
        kModule = 256,
        kNode,
        kKind,
        kAfterCursor,
        kFields,
        kUtc,
        kDir,
        kDateFormat,
    };
    static const option kLong[] = {
        {"since", required_argument, nullptr, 'S'},
        {"until", required_argument, nullptr, 'U'},
        {"module", required_argument, nullptr, kModule},
        {"node", required_argument, nullptr, kNode},
        {"grep", required_argument, nullptr, 'g'},
        {"kind", required_argument, nullptr, kKind},
        {"lines", required_argument, nullptr, 'n'},
        {"reverse", no_argument, nullptr, 'r'},
        {"after-cursor", required_argument, nullptr, kAfterCursor},
        {"output", required_argument, nullptr, 'o'},
        {"fields", required_argument, nullptr, kFields},
        {"utc", no_argument, nullptr, kUtc},
        {"follow", no_argument, nullptr, 'f'},
        {"dir", required_argument, nullptr, kDir},
        {"date-format", required_argument, nullptr, kDateFormat},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    std::vector<char*> args;
    static char kName[] = "tarvo-eventlog show";
    args.push_back(kName);
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    optind = 0;  // a fresh scan
    opterr = 0;  // the reasons are ours
    options->writer = MachineConventions();
    for (;;) {
        int index = -1;
        const int c = getopt_long(static_cast<int>(args.size() - 1), args.data(), "+S:U:g:n:ro:fh",
                                  kLong, &index);
        if (c == -1) {
            break;
        }
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
            case 'S':
            case 'U': {
                DayFileMoment when{};
                if (!ParseWhen(value, &when)) {
                    return Usage(std::string(c == 'S' ? "--since" : "--until") +
                                 ": not a time: \"" + value + "\"");
                }
                (c == 'S' ? options->since : options->until) = when;
                (c == 'S' ? options->haveSince : options->haveUntil) = true;
                break;
            }
            case kModule:
                options->modules.push_back(value);
                break;
            case kNode:
                options->nodes.push_back(value);
                break;
            case 'g':
                try {
                    options->greps.emplace_back(value, std::regex::ECMAScript);
                } catch (const std::regex_error& error) {
                    return Usage("--grep: not a regular expression: \"" + value + "\" (" +
                                 error.what() + ")");
                }
                break;
            case kKind:
                if (value != "record" && value != "open" && value != "unparsed") {
                    return Usage("--kind: \"" + value +
                                 "\" is none of record, open, unparsed (a log's close writes "
                                 "nothing to the day's file)");
                }
                options->kinds.push_back(value);
                break;
            case 'n': {
                char* end = nullptr;
                errno = 0;
                long n = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || errno != 0 || *end != '\0' || n < 0) {
                    return Usage("--lines: not a whole number from 0: \"" + value + "\"");
                }
                options->lines = n;
                break;
            }
            case 'r':
                options->reverse = true;
                break;
            case kAfterCursor:
                if (!ParseCursor(value, options)) {
                    return Usage("--after-cursor: not a cursor (FILE:OFFSET): \"" + value + "\"");
                }
                break;
            case 'o':
                if (value == "text") {
                    options->output = Output::kText;
                } else if (value == "raw") {
                    options->output = Output::kRaw;
                } else if (value == "json") {
                    options->output = Output::kJson;
                } else {
                    return Usage("--output: \"" + value + "\" is none of text, raw, json");
                }
                break;
            case kFields: {
                options->fields.clear();
                size_t at = 0;
                while (at <= value.size()) {
                    size_t comma = value.find(',', at);
                    std::string field = value.substr(
                        at, comma == std::string::npos ? std::string::npos : comma - at);
                    if (std::find(std::begin(kFieldNames), std::end(kFieldNames), field) ==
                        std::end(kFieldNames)) {
                        return Usage("--fields: no such field: \"" + field + "\"");
                    }
                    options->fields.push_back(field);
                    if (comma == std::string::npos) {
                        break;
                    }
                    at = comma + 1;
                }
                break;
            }
            case kUtc:
                options->utc = true;
                break;
            case 'f':
                options->follow = true;
                break;
            case kDir:
                options->directories.push_back(value);
                break;
            case kDateFormat: {
                NlsConventions parsed{};
                if (!NlsParseDateFormat(value.c_str(), nullptr, &parsed)) {
                    return Usage("--date-format: no day, month and year in \"" + value + "\"");
                }
                parsed.timeSeparator = NlsParseTimeSeparator(value.c_str(), nullptr);
                options->writer = parsed;
                break;
            }
            case 'h':
                PrintHelp();
                return 0;
            case '?':
            default: {
                // The argument that stopped the scan names the option; optopt is set when the
                // option is known and its value is missing.
                std::string name = args[static_cast<size_t>(optind) - 1];
                if (name.rfind("--", 0) == 0) {
                    if (name.find('=') != std::string::npos && optopt != 0) {
                        return Usage(name.substr(0, name.find('=')) + " takes no value");
                    }
                    name = name.substr(0, name.find('='));
                } else if (optopt != 0) {
                    name = std::string("-") + static_cast<char>(optopt);
                }
                const bool known = name.rfind("--", 0) == 0
                                       ? optopt != 0
                                       : optopt != 0 && std::strchr("SUgno", optopt) != nullptr;
                if (known) {
                    return Usage(name + " needs a value");
                }
                return Usage("unknown option " + name);
            }
        }
    }
    for (int i = optind; i < static_cast<int>(args.size() - 1); ++i) {
        options->files.emplace_back(args[static_cast<size_t>(i)]);
    }
    if (!options->files.empty() && !options->directories.empty()) {
        return Usage("give FILEs or --dir, not both");
    }
    return -1;
}

// ---- Selection -----------------------------------------------------------------------------

bool SameLetters(std::string_view a, std::string_view b) {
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

const char* KindName(DayFileEntryKind kind) {
    switch (kind) {
        case DayFileEntryKind::kRecord:
            return "record";
        case DayFileEntryKind::kOpen:
            return "open";
        case DayFileEntryKind::kUnparsed:
            break;
    }
    return "unparsed";
}

// The node an entry is shown with: the bracket's, else the name of its merged directory.
std::string_view NodeOf(const DayFileEntry& entry, const Group& group) {
    return entry.hasNode ? entry.node : std::string_view(group.node);
}

bool Selected(const Options& o, const DayFileEntry& e, const Group& group) {
    const int64_t key = KeyOf(e.moment);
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
    if (!o.modules.empty() || !o.nodes.empty() || !o.greps.empty()) {
        if (e.kind != DayFileEntryKind::kRecord) {
            return false;
        }
    }
    if (!o.modules.empty() &&
        std::none_of(o.modules.begin(), o.modules.end(),
                     [&](const std::string& m) { return SameLetters(m, e.module); })) {
        return false;
    }
    if (!o.nodes.empty()) {
        const std::string_view node = NodeOf(e, group);
        if (std::none_of(o.nodes.begin(), o.nodes.end(),
                         [&](const std::string& n) { return SameLetters(n, node); })) {
            return false;
        }
    }
    if (!o.greps.empty()) {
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

// ---- Output --------------------------------------------------------------------------------

std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = kDigits[byte >> 4];
        hex[2 * i + 1] = kDigits[byte & 15];
    }
    return hex;
}

// A text as UTF-8 for JSON, appended to out: valid UTF-8 stays as it is; every other byte
// stands for the character U+00XX of its value, so that nothing is dropped.
void AppendJsonText(std::string* out, std::string_view text) {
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
        size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                        : byte >= 0xE0 && byte <= 0xEF ? 3
                        : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                       : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length >= 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second > 0x9F) &&
                    !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second > 0x8F);
        }
        if (valid) {
            out->append(text.substr(i, length));
            i += length;
        } else {
            out->push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out->push_back(static_cast<char>(0x80 | (byte & 0x3F)));
            ++i;
        }
    }
}

using Json = nlohmann::ordered_json;

std::string JsonTextOf(std::string_view text) {
    std::string out;
    AppendJsonText(&out, text);
    return out;
}

// Sets a JSON value to a text in place, reusing the string it holds.
void SetText(Json& slot, std::string_view text) {
    if (!slot.is_string()) {
        slot = std::string();
    }
    std::string& value = slot.get_ref<std::string&>();
    value.clear();
    AppendJsonText(&value, text);
}

// The JSON lines. Every value is written by the JSON library's serializer (strings escaped as
// it escapes them, with every character past ASCII as \u escapes); what stands between them
// is the object's frame, of the keys wanted in their order, each key serialized once. What is
// the same for every entry of a file (its path) is serialized once for the file.
struct JsonLines {
    explicit JsonLines(const std::vector<std::string>& chosen)
        : fields(chosen),
          serializer(nlohmann::detail::output_adapter<char, std::string>(scratch), ' ',
                     nlohmann::detail::error_handler_t::strict) {
        for (int field = 0; field < static_cast<int>(std::size(kFieldNames)); ++field) {
            if (Wanted(kFieldNames[field])) {
                keys.emplace_back(field, Serialized(Json(kFieldNames[field])) + ":");
            }
        }
        bytesKey = Serialized(Json("bytes")) + ":";
    }

    bool Wanted(const char* key) const {
        return fields.empty() || std::find(fields.begin(), fields.end(), key) != fields.end();
    }

    // A value as the serializer writes it.
    std::string Serialized(const Json& value) {
        scratch.clear();
        serializer.dump(value, false, true, 0);
        return scratch;
    }

    // A text as a JSON string, appended to the line.
    void AppendText(std::string_view text) {
        SetText(slot, text);
        scratch.clear();
        serializer.dump(slot, false, true, 0);
        line += scratch;
    }

    const std::vector<std::string>& fields;
    std::vector<std::pair<int, std::string>> keys;  // field number, serialized key and ":"
    std::string bytesKey;
    const void* pathOf = nullptr;  // the source whose path is serialized in path
    std::string path;              // its path as a JSON string
    std::string line;
    std::string scratch;
    Json slot;
    nlohmann::detail::serializer<Json> serializer;
};

// A text on one line: control characters show as "?".
void PutLineText(std::string* out, std::string_view text) {
    for (char c : text) {
        out->push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    }
}

struct Printer {
    explicit Printer(const Options& chosen) : options(chosen), json(chosen.fields) {}

    const Options& options;
    std::string line;
    JsonLines json;

    int64_t lastKey = -1;
    std::string lastLocal;

    const std::string& Timestamp(const DayFileEntry& e, Group& group) {
        if (!options.utc) {
            const int64_t key = KeyOf(e.moment);
            if (key != lastKey) {
                lastKey = key;
                lastLocal = IsoLocal(e.moment);
            }
            return lastLocal;
        }
        // The hour that repeats when the clocks go back: the file's order tells which.
        int64_t candidates[2] = {0, 0};
        const int count = OsLocalTimeToUtc(LocalOf(e.moment), candidates);
        int64_t utc;
        if (count == 0) {
            // Skipped when the clocks went forward: as the hour before would have gone on.
            int64_t before[2] = {0, 0};
            OsLocalTime earlier = LocalOf(e.moment);
            DayFileMoment back = e.moment;
            back.hour = back.hour > 0 ? back.hour - 1 : 0;
            earlier = LocalOf(back);
            utc = OsLocalTimeToUtc(earlier, before) > 0 ? before[0] + 3600 : 0;
        } else if (count == 2 && group.lastUtc != INT64_MIN && candidates[0] < group.lastUtc) {
            utc = candidates[1];
        } else {
            utc = candidates[0];
        }
        if (utc > group.lastUtc) {
            group.lastUtc = utc;
        }
        lastKey = -1;
        lastLocal = IsoUtc(utc);
        return lastLocal;
    }

    void Print(const DayFileEntry& e, Group& group, const Source& source) {
        line.clear();
        if (options.output == Output::kRaw) {
            std::fwrite(e.bytes.data(), 1, e.bytes.size(), stdout);
            return;
        }
        const std::string& timestamp = Timestamp(e, group);
        if (options.output == Output::kText) {
            line = timestamp;
            line += ' ';
            if (e.kind == DayFileEntryKind::kOpen) {
                line += "-- log opened --";
            } else if (e.kind == DayFileEntryKind::kUnparsed) {
                line += "-- unparsed, " + std::to_string(e.bytes.size()) + " bytes at " +
                        source.path + ":" + std::to_string(e.offset) + ": ";
                PutLineText(&line, e.bytes.substr(0, 80));
            } else {
                const std::string_view node = NodeOf(e, group);
                if (e.hasNode || !node.empty()) {
                    PutLineText(&line, node);
                    line += "::";
                }
                PutLineText(&line, e.module);
                for (size_t i = 0; i < e.texts.size(); ++i) {
                    line += i == 0 ? " " : " | ";
                    PutLineText(&line, e.texts[i]);
                }
                if (!e.data.empty()) {
                    line += " [" + Hex(e.data) + "]";
                }
                if (e.cut) {
                    line += " (cut)";
                }
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
            return;
        }
        if (json.pathOf != &source) {
            json.pathOf = &source;
            json.path = json.Serialized(Json(JsonTextOf(source.path)));
        }
        std::string& out = json.line;
        out.clear();
        out += '{';
        const bool dated = e.kind != DayFileEntryKind::kUnparsed;
        bool first = true;
        for (const auto& [field, key] : json.keys) {
            if (field >= kFirstRecordField && e.kind != DayFileEntryKind::kRecord) {
                continue;
            }
            if (!first) {
                out += ',';
            }
            first = false;
            out += key;
            switch (field) {
                case kKind:
                    json.AppendText(KindName(e.kind));
                    break;
                case kFile:
                    out += json.path;
                    break;
                case kOffset:
                    out += std::to_string(e.offset);
                    break;
                case kCursor:
                    // The path's string with ":" and the offset before its closing quote: neither
                    // is a character that JSON escapes.
                    out.append(json.path, 0, json.path.size() - 1);
                    out += ':';
                    out += std::to_string(e.offset);
                    out += '"';
                    break;
                case kDate:
                case kTime:
                    if (dated) {
                        json.AppendText(field == kDate ? e.date : e.time);
                    } else {
                        out += "null";
                    }
                    break;
                case kTimestamp:
                    json.AppendText(timestamp);
                    break;
                case kNode: {
                    const std::string_view node = NodeOf(e, group);
                    if (e.hasNode || !node.empty()) {
                        json.AppendText(node);
                    } else {
                        out += "null";
                    }
                    break;
                }
                case kModule:
                    json.AppendText(e.module);
                    break;
                case kTexts:
                    out += '[';
                    for (size_t i = 0; i < e.texts.size(); ++i) {
                        if (i > 0) {
                            out += ',';
                        }
                        json.AppendText(e.texts[i]);
                    }
                    out += ']';
                    break;
                case kData:
                    json.AppendText(Hex(e.data));
                    break;
                case kCut:
                    out += e.cut ? "true" : "false";
                    break;
                default:
                    break;
            }
        }
        if (e.kind == DayFileEntryKind::kUnparsed && options.fields.empty()) {
            out += ',';
            out += json.bytesKey;
            json.AppendText(e.bytes);
        }
        out += "}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
};

// ---- The stream ----------------------------------------------------------------------------

// Reads the group's next entry (across its files) into group.entry; false at its end. more:
// the last file may still grow.
bool NextEntry(Group& group, const Options& options, bool more) {
    while (group.current < group.files.size()) {
        Source& source = *group.files[group.current];
        const bool last = group.current + 1 == group.files.size();
        const size_t taken = ReadDayFileEntry(source.bytes.data() + source.parsed,
                                              source.bytes.size() - source.parsed, source.parsed,
                                              options.writer, more && last, &group.entry);
        if (taken > 0) {
            source.parsed += taken;
            if (group.entry.kind == DayFileEntryKind::kUnparsed) {
                group.entry.moment = source.lastMoment;  // it stands where the entry before it was
            } else {
                source.lastMoment = group.entry.moment;
            }
            return true;
        }
        if (last) {
            return false;
        }
        ++group.current;
    }
    return false;
}

// Whether the entry lies after the cursor: in the cursor's file past its offset, or in a later
// day file than the cursor's.
struct CursorGate {
    const Options& options;
    bool passed;
    int cursorDay;

    bool After(const DayFileEntry& e, const Source& source) {
        if (passed) {
            return true;
        }
        if (source.path == options.cursorFile) {
            if (e.offset > options.cursorOffset) {
                passed = true;
            }
            return passed;
        }
        return source.day > cursorDay && cursorDay != 0;
    }
};

uint32_t AddDirectory(const std::string& directory, const Options& options, Group* group,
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
        if (options.haveSince && day < KeyOf(options.since) / 1000000) {
            continue;
        }
        if (options.haveUntil && day > KeyOf(options.until) / 1000000) {
            continue;
        }
        days.emplace_back(day, name);
    }
    std::sort(days.begin(), days.end());
    for (const auto& [day, name] : days) {
        auto source = std::make_unique<Source>();
        source->path = JoinPath(directory, name);
        source->day = day;
        group->files.push_back(std::move(source));
    }
    return 0;
}

// Follows the newest file of each group: prints each entry as it is written, and goes on into a
// newer day's file when one appears in the group's directory.
int Follow(std::vector<Group>& groups, const Options& options, Printer& printer, bool watchDirs) {
    std::vector<OsHandle> watches;
    for (Group& group : groups) {
        watches.push_back(
            OsWatchDirectory(group.directory.empty() ? "." : group.directory.c_str()));
    }
    int64_t quietSince = OsMonotonicNs();
    bool quietRead = false;
    for (;;) {
        bool grew = false;
        for (Group& group : groups) {
            if (watchDirs) {
                // A newer day's file (midnight): the current one is read to its end first.
                Group fresh;
                std::string failure;
                if (AddDirectory(group.directory, Options{}, &fresh, &failure) == 0 &&
                    !fresh.files.empty()) {
                    const int newest = fresh.files.back()->day;
                    const int current = group.files.empty() ? 0 : group.files.back()->day;
                    if (newest > current) {
                        if (!group.files.empty()) {
                            ReadMore(group.files.back().get());
                            while (NextEntry(group, options, false)) {
                                printer.Print(group.entry, group, *group.files[group.current]);
                            }
                        }
                        for (auto& file : fresh.files) {
                            if (file->day > current) {
                                group.files.push_back(std::move(file));
                            }
                        }
                        group.current = group.files.size() - 1;
                        grew = true;
                    }
                }
            }
            if (group.files.empty()) {
                continue;
            }
            Source& source = *group.files.back();
            const size_t before = source.bytes.size();
            ReadMore(&source);
            if (source.bytes.size() != before) {
                grew = true;
            }
            // What the file ends with is taken once the file has been quiet for 5 ms: a record
            // comes with one write, so a shorter wait would rarely meet one half written.
            const bool more = !quietRead;
            while (NextEntry(group, options, more)) {
                printer.Print(group.entry, group, *group.files[group.current]);
            }
        }
        std::fflush(stdout);
        if (grew) {
            quietSince = OsMonotonicNs();
            quietRead = false;
        } else if (!quietRead && OsMonotonicNs() - quietSince > 5000000) {
            quietRead = true;
            continue;  // one more pass that takes what the files end with
        }
        if (watches.size() == 1 && watches[0] != nullptr) {
            OsWaitForDirectoryChange(watches[0], quietRead ? 1000 : 2);
        } else {
            OsSleepMs(quietRead ? 100 : 2);
        }
    }
}

}  // namespace

int ShowCommand(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) {
        return parsed;
    }
    std::vector<Group> groups;
    const bool listed = options.files.empty();
    if (listed) {
        std::vector<std::string> directories = options.directories;
        if (directories.empty()) {
            const char* alarm = ConfigTableGet("ALMPATH");
            directories.emplace_back(alarm != nullptr && alarm[0] != '\0' ? alarm : ".");
        }
        for (const std::string& directory : directories) {
            Group group;
            group.directory = directory;
            if (directories.size() > 1 || !options.directories.empty()) {
                group.node = BaseName(directory == "." ? std::string() : directory);
            }
            std::string failure;
            if (AddDirectory(directory, options, &group, &failure) != 0) {
                std::fprintf(stderr, "tarvo-eventlog: show: %s\n", failure.c_str());
                return kFailed;
            }
            groups.push_back(std::move(group));
        }
        if (options.directories.empty() && groups.size() == 1) {
            groups[0].node.clear();
        }
    } else {
        for (const std::string& path : options.files) {
            const std::string directory = DirectoryOf(path);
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
            std::stable_sort(group.files.begin(), group.files.end(),
                             [](const auto& a, const auto& b) { return a->day < b->day; });
            if (groups.size() > 1) {
                group.node = BaseName(group.directory);
            }
        }
    }
    for (Group& group : groups) {
        for (auto& source : group.files) {
            const uint32_t error = ReadMore(source.get());
            if (error != 0) {
                std::fprintf(stderr, "tarvo-eventlog: show: cannot read \"%s\": %s\n",
                             source->path.c_str(), SystemMessage(error).c_str());
                return kFailed;
            }
        }
    }

    Printer printer(options);
    CursorGate gate{options, !options.haveCursor, DayOfFileName(BaseName(options.cursorFile))};
    // Entries kept for -n or -r: the group and the entry with its own copy of its views' file.
    struct Kept {
        size_t group;
        size_t file;
        DayFileEntry entry;
    };
    std::deque<Kept> kept;
    const bool keep = options.lines >= 0 || options.reverse;
    // The files as they are now; a follow goes on from where this reading ends.
    const bool more = false;
    for (Group& group : groups) {
        group.hasEntry = NextEntry(group, options, more);
    }
    for (;;) {
        // The group whose entry comes first; groups in their order where moments are equal.
        size_t first = groups.size();
        for (size_t g = 0; g < groups.size(); ++g) {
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
        const Source& source = *group.files[group.current];
        if (gate.After(group.entry, source) && Selected(options, group.entry, group)) {
            if (keep) {
                kept.push_back(Kept{first, group.current, group.entry});
                if (options.lines >= 0 && !options.reverse &&
                    kept.size() > static_cast<size_t>(options.lines)) {
                    kept.pop_front();
                }
            } else {
                printer.Print(group.entry, group, source);
            }
        }
        group.hasEntry = NextEntry(group, options, more);
    }
    if (keep) {
        if (options.lines >= 0 && kept.size() > static_cast<size_t>(options.lines)) {
            kept.erase(kept.begin(), kept.end() - options.lines);
        }
        if (options.reverse) {
            std::reverse(kept.begin(), kept.end());
        }
        for (const Kept& k : kept) {
            printer.Print(k.entry, groups[k.group], *groups[k.group].files[k.file]);
        }
    }
    std::fflush(stdout);
    if (options.follow) {
        return Follow(groups, options, printer, listed);
    }
    return std::ferror(stdout) ? kFailed : 0;
}
