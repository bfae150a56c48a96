// The purge over an arbitrary stamp file and an arbitrary set of dated names (files,
// directories and links to a file outside the directory), with the clock steered to an
// arbitrary day. Every pass ends after a bounded number of lookups (counted through the
// find seam); it deletes only names that match a day pattern of a date in the range it walks,
// and every deletable name dated after the stop date up to the start date when it reports
// nothing; it leaves a sound stamp of its start date unless it reports a problem; it never
// writes or deletes the file outside.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "logfiles/find.h"
#include "logfiles/purge.h"
#include "os/os.h"
#include "os/seams.h"
#include "support/timerec.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/stamp_bytes.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;

OsLocalTime steeredNow{};
long lookups = 0;
std::vector<std::string> reports;
FindFirstFn realFindFirst = nullptr;

void SteeredClock(OsLocalTime* out) {
    *out = steeredNow;
}
bool verbose = false;  // TARVO_FUZZ_VERBOSE: every lookup on standard error
OsHandle CountingFindFirst(const char* pattern, OsFindMatch* match) {
    ++lookups;
    if (verbose) {
        std::fprintf(stderr, "lookup %s\n", pattern);
    }
    return realFindFirst(pattern, match);
}

struct Day {
    int year;
    int month;
    int day;
};

bool Before(const Day& a, const Day& b) {
    if (a.year != b.year) {
        return a.year < b.year;
    }
    if (a.month != b.month) {
        return a.month < b.month;
    }
    return a.day < b.day;
}

int DaysIn(int year, int month) {
    return kMonthLengths[LeapRow(static_cast<int16_t>(year))][month];
}

Day LastDayOfMonthBefore(int year, int month) {
    if (--month == 0) {
        month = 12;
        --year;
    }
    return Day{year, month, DaysIn(year, month)};
}

// A dated name as the fuzzer makes it, and what it is on disk.
enum class Kind { kFile, kDirectory, kLinkOutside };
struct Entry {
    std::string name;
    Kind kind;
};

// Whether the name matches the day pattern YYMMDD*.L* of the date: the six digits first, then
// a "." followed by the letter (either case) anywhere after them.
bool MatchesDay(const std::string& name, const Day& date, char letter) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d", date.year % 100, date.month, date.day);
    if (name.compare(0, 6, digits) != 0) {
        return false;
    }
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (size_t i = 6; i + 1 < name.size(); ++i) {
        if (name[i] == '.' && lower(name[i + 1]) == lower(letter)) {
            return true;
        }
    }
    return false;
}

bool MatchesMonth(const std::string& name, int year, int month, char letter) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d%02d", year % 100, month);
    if (name.compare(0, 4, digits) != 0) {
        return false;
    }
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (size_t i = 4; i + 1 < name.size(); ++i) {
        if (name[i] == '.' && lower(name[i + 1]) == lower(letter)) {
            return true;
        }
    }
    return false;
}

// Whether the name is the day pattern of a date D of the calendar with low < D <= high (or
// low <= D when inclusive).
bool DatedWithin(const std::string& name, char letter, const Day& low, const Day& high,
                 bool inclusive) {
    if (name.size() < 6 ||
        !std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int yy = std::stoi(name.substr(0, 2));
    const int month = std::stoi(name.substr(2, 2));
    const int day = std::stoi(name.substr(4, 2));
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    for (int year = low.year; year <= high.year; ++year) {
        if (year % 100 != yy || day > DaysIn(year, month)) {
            continue;
        }
        Day date{year, month, day};
        bool aboveLow = inclusive ? !Before(date, low) : Before(low, date);
        if (aboveLow && !Before(high, date) && MatchesDay(name, date, letter)) {
            return true;
        }
    }
    return false;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

using testutil::StampBytes;

int16_t Field(const std::string& bytes, int index) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * index]) |
                              static_cast<unsigned char>(bytes[2 * index + 1]) << 8));
}

constexpr char kNameCharacters[] = ".AaBEVTL1x_ *~-";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SeamSetLocalTime(SteeredClock);
    SeamSetFindFirst(nullptr);
    realFindFirst = SeamSetFindFirst(CountingFindFirst);
    verbose = std::getenv("TARVO_FUZZ_VERBOSE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const fs::path& scratch = fuzz::ScratchDirectory();
    const fs::path outside = scratch / "outside.txt";
    const fs::path dir = scratch / "alarm";
    std::error_code error;
    fs::remove_all(dir, error);
    fs::create_directory(dir);
    WriteWhole(outside, "outside the alarm directory");

    // Today, and the pass's arguments.
    const int year = input.ConsumeIntegralInRange<int>(1981, 2098);
    const int month = input.ConsumeIntegralInRange<int>(1, 12);
    const int day = input.ConsumeIntegralInRange<int>(1, DaysIn(year, month));
    const int weekday = input.ConsumeIntegralInRange<int>(0, 6);
    steeredNow = OsLocalTime{static_cast<int16_t>(year),
                             static_cast<int16_t>(month),
                             static_cast<int16_t>(weekday),
                             static_cast<int16_t>(day),
                             12,
                             0,
                             0,
                             0};
    const int16_t days = input.ConsumeBool() ? 31 : input.ConsumeIntegralInRange<int16_t>(0, 400);
    const char letter = input.PickValueInArray({'A', 'a', 'E'});

    // The stamp: none, arbitrary bytes, a stamp of a date near today (possibly with more bytes
    // after it), a directory, or a link to the file outside.
    const fs::path stampPath = dir / "EvtStamp.del";
    std::string stampBefore;
    bool stampIsFile = false;
    bool stampIsNoFile = false;  // a directory or a link in the stamp's place
    const int stampKind = input.ConsumeIntegralInRange<int>(0, 4);
    switch (stampKind) {
        case 0:
            break;
        case 1:
            stampBefore = input.ConsumeRandomLengthString(16);
            stampIsFile = true;
            break;
        case 2:
            stampBefore = StampBytes(input.ConsumeIntegralInRange<int>(-2, 33),
                                     input.ConsumeIntegralInRange<int>(0, 13),
                                     input.ConsumeBool()
                                         ? input.ConsumeIntegralInRange<int>(year - 3, year + 1)
                                         : input.ConsumeIntegral<int16_t>(),
                                     weekday) +
                          input.ConsumeRandomLengthString(8);
            stampIsFile = true;
            break;
        case 3:
            fs::create_directory(stampPath);
            stampIsNoFile = true;
            break;
        default:
            fs::create_symlink(outside, stampPath);
            stampIsNoFile = true;
            break;
    }
    if (stampIsFile) {
        WriteWhole(stampPath, stampBefore);
    }

    // Dated names near today's year (or of any year), of any month and day number.
    std::vector<Entry> entries;
    const int count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count; ++i) {
        int yy = input.ConsumeBool() ? (year - input.ConsumeIntegralInRange<int>(0, 2)) % 100
                                     : input.ConsumeIntegralInRange<int>(0, 99);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02d%02d%02d", yy,
                      input.ConsumeIntegralInRange<int>(0, 13),
                      input.ConsumeIntegralInRange<int>(0, 32));
        std::string name = digits;
        std::string tail = input.ConsumeRandomLengthString(8);
        for (char c : tail) {
            name.push_back(
                kNameCharacters[static_cast<unsigned char>(c) % (sizeof kNameCharacters - 1)]);
        }
        Kind kind = input.PickValueInArray(
            {Kind::kFile, Kind::kFile, Kind::kFile, Kind::kDirectory, Kind::kLinkOutside});
        if (name == "EvtStamp.del" || fs::exists(fs::symlink_status(dir / name))) {
            continue;
        }
        if (kind == Kind::kFile) {
            WriteWhole(dir / name, "alarm data");
        } else if (kind == Kind::kDirectory) {
            fs::create_directory(dir / name);
        } else {
            fs::create_symlink(outside, dir / name);
        }
        entries.push_back(Entry{name, kind});
    }

    lookups = 0;
    reports.clear();
    if (verbose) {
        std::fprintf(stderr, "today %d-%d-%d days %d letter %c stamp kind %d (%zu bytes)\n", year,
                     month, day, days, letter, stampKind, stampBefore.size());
        for (const Entry& entry : entries) {
            std::fprintf(stderr, "name %s kind %d\n", entry.name.c_str(),
                         static_cast<int>(entry.kind));
        }
    }
    PurgeExpiredFiles(days, letter, dir.string().c_str(), "EvtStamp");
    char code[3];
    if (TakeCleanupReport(code) != 0) {
        reports.push_back(std::string("ERROR: cleanup - ") + code);
    }

    fuzz::Check(ReadWhole(outside) == "outside the alarm directory",
                "the file outside is never written");
    std::set<std::string> remaining;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        remaining.insert(entry.path().filename().string());
    }
    if (days == 0) {
        fuzz::Check(lookups == 0 && reports.empty(), "days 0 does nothing");
        fuzz::Check(remaining.size() ==
                        entries.size() + (fs::exists(fs::symlink_status(stampPath)) ? 1u : 0u),
                    "days 0 deletes nothing");
        fuzz::Check(!stampIsFile || ReadWhole(stampPath) == stampBefore, "days 0 leaves the stamp");
        return 0;
    }
    fuzz::Check(reports.size() <= 1, "at most one report ends a pass");
    const std::string report = reports.empty() ? "" : reports.front();

    // The start date, today minus (days + 1) days, and the stop date the stamp gives.
    TimeRecord start{};
    start.year = static_cast<int16_t>(year);
    start.month = static_cast<int16_t>(month);
    start.day = static_cast<int16_t>(day);
    AddSeconds(&start, -(static_cast<int32_t>(days) + 1) * 86400);
    const Day startDay{start.year, start.month, start.day};
    bool stampGood = false;
    Day stop{};
    if (stampIsFile && stampBefore.size() >= 8) {
        int stampYear = Field(stampBefore, 2);
        if (stampYear < 100) {
            stampYear += 1900;
        }
        stop = Day{stampYear, Field(stampBefore, 1), Field(stampBefore, 0)};
        stampGood = stop.day <= 31 && stop.month >= 1 && stop.month <= 12 && stop.year >= 1900;
    }
    if (!stampGood) {
        TimeRecord back = start;
        AddSeconds(&back, -365 * 86400);
        stop = Day{back.year, back.month, back.day};
    }

    // The lowest date whose files the walk may delete.
    Day low = stop;
    if (!Before(startDay, stop)) {
        if (stop.day < 1 || stop.day > DaysIn(stop.year, stop.month)) {
            low = LastDayOfMonthBefore(stop.year, stop.month);
        }
    } else if (stop.year == startDay.year && stop.month == startDay.month) {
        low = LastDayOfMonthBefore(startDay.year, startDay.month);
    } else {
        low = startDay;
    }

    // The lookups: a few for each month walked, two per day of a month with matches, and one
    // per day of the start month, which a pass that read its stamp walks day by day.
    long bound = 16 + 32;
    for (Day m{low.year, low.month, 1}; !Before(Day{startDay.year, startDay.month, 1}, m);) {
        bool matches = false;
        for (const Entry& entry : entries) {
            matches = matches || MatchesMonth(entry.name, m.year, m.month, letter);
        }
        bound += matches ? 2 * 32 + 4 : 4;
        if (++m.month == 13) {
            m.month = 1;
            ++m.year;
        }
    }
    bound += 2 * static_cast<long>(entries.size()) + 4;
    fuzz::Check(lookups <= bound, "the pass ends within its bound of lookups",
                std::to_string(lookups) + " > " + std::to_string(bound));

    const std::string stampNow =
        fs::is_regular_file(fs::symlink_status(stampPath)) ? ReadWhole(stampPath) : "";
    if (stampIsNoFile) {
        fuzz::Check(report == "ERROR: cleanup - ce", "a stamp that is no file ends with ce",
                    report);
        fuzz::Check(remaining.size() == entries.size() + 1,
                    "a pass without a stamp deletes nothing");
        return 0;
    }

    bool undeletableLeft = false;
    for (const Entry& entry : entries) {
        const bool gone = remaining.count(entry.name) == 0;
        if (gone) {
            fuzz::Check(entry.kind != Kind::kDirectory, "a directory is never deleted", entry.name);
            fuzz::Check(DatedWithin(entry.name, letter, low, startDay, true),
                        "only names dated in the walked range are deleted", entry.name);
            continue;
        }
        if (entry.kind == Kind::kDirectory &&
            DatedWithin(entry.name, letter, low, startDay, true)) {
            undeletableLeft = true;
        }
        if (report.empty() && !Before(startDay, stop) &&
            DatedWithin(entry.name, letter, stop, startDay, false)) {
            fuzz::Fail("every name dated after the stop date up to the start is deleted",
                       entry.name);
        }
    }
    if (report.empty()) {
        fuzz::Check(stampNow.size() >= 8, "a complete pass leaves an 8-byte stamp");
        fuzz::Check(stampNow.substr(0, 8) ==
                        StampBytes(startDay.day, startDay.month, startDay.year, weekday),
                    "the stamp holds the start date and today's weekday");
        fuzz::Check(stampGood ? stampNow.substr(8) == stampBefore.substr(8) : stampNow.size() == 8,
                    "the bytes after a good stamp stay; a new stamp has 8 bytes");
    } else {
        fuzz::Check(report == "ERROR: cleanup - de", "the only report here is de", report);
        fuzz::Check(undeletableLeft, "de only for a matching name that cannot be deleted");
        fuzz::Check(stampGood ? stampNow == stampBefore : stampNow.empty(),
                    "a pass that ends with de leaves the stamp as it found or made it");
    }
    return 0;
}
