// The tail of one record's wall time: W processes each log R records a second for S seconds
// through the library, each call timed on its own, in four cases of one run:
//
//   steady        an alarm directory of F unexpired files, nothing to delete;
//   retention     F files of the days 11 to 30 back, unexpired under a retention of 30 days,
//                 which is cut to 10 a quarter into the run: the next pass deletes them all;
//   midnight      F files of the day that expires at midnight, which the writers' clock passes a
//                 quarter into the run (2024-03-05 23:59:59, then 2024-03-06 00:00:00);
//   held          another process holds the machine-wide mutex for H seconds from the start
//                 (the writers then log for H + 1 seconds): every record must still land.
//
// Each case gives the 50th, 99th and 99.9th percentiles and the longest call, in microseconds
// and as a ratio to the steady case's 50th percentile of the same run, and whether every
// record reached its day's file. Beside them, the pass that deletes F expired files is timed
// against deleting the same number of files straight, pass by pass in the same run, as a
// ratio. The run ends with the goals, one line each: "[       OK ] Tail.Name (N ms)" or
// "[  FAILED  ] ...".
//
//   tarvo_tail_bench [--quick] [--writers W] [--rate R] [--seconds S] [--files F]
//                    [--hold-seconds H] [--cases LIST] [--markdown FILE]
//
// --quick makes a run of a few seconds that checks that every record lands, without holding
// the figures to the goals. --cases runs only the cases named in a comma-separated list of
// steady, retention, midnight, held and purge (the pass against deleting straight); the
// goals of the cases left out are not judged, and the steady case's median, when it is left
// out, is taken as 1 µs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "bench/writers.h"
#include "eventlog/lock_stall.h"
#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/purge.h"
#include "os/os.h"
#include "os/seams.h"
#include "support/timerec.h"
#include "tests/support/midnight_clock.h"

using namespace tarvo;

namespace {

constexpr char kMarker[] = "tail record: pump 3 started";
constexpr int64_t kNsPerMs = 1000000;

struct Options {
    bool quick = false;
    int writers = 8;
    int rate = 2000;
    int seconds = 4;
    int files = 10000;
    int holdSeconds = 30;
    std::string markdown;
    std::string cases = "steady,retention,midnight,held,purge";
};

// Whether the options' list of cases names this one.
bool Runs(const Options& options, const char* name) {
    const std::string list = "," + options.cases + ",";
    return list.find("," + std::string(name) + ",") != std::string::npos;
}

enum class Case { kSteady, kRetention, kMidnight, kHeld };
constexpr Case kCases[] = {Case::kSteady, Case::kRetention, Case::kMidnight, Case::kHeld};

// Each case's word in --cases, and its name in the table.
struct CaseText {
    const char* word;
    const char* name;
};
constexpr CaseText kCaseTexts[] = {
    {"steady", "steady"},
    {"retention", "retention cut 30 -> 10 days over the files"},
    {"midnight", "midnight, the files expiring that day"},
    {"held", "another process holds the mutex"},
};

const char* CaseWord(Case c) {
    return kCaseTexts[static_cast<int>(c)].word;
}

const char* CaseName(Case c) {
    return kCaseTexts[static_cast<int>(c)].name;
}

std::string CaseDir(const std::string& root, Case c) {
    return root + "/case" + std::to_string(static_cast<int>(c));
}

// ---- The writers' clock at midnight ------------------------------------------------------------

int64_t g_switchNs = 0;  // the monotonic clock at which the writers' midnight passes

void MidnightClock(OsLocalTime* out) {
    *out = testutil::MidnightTime(OsMonotonicNs() >= g_switchNs);
}

// ---- One case's directories --------------------------------------------------------------------

// The case's site file names its alarm directory and its settings' directory.
void UseSite(const std::string& caseDir) {
    OsSetEnv("TARVO_SITE_CONFIG", (caseDir + "/site.conf").c_str());
}

bool WriteAlarmIni(const std::string& caseDir, int days) {
    return bench::WriteTextFile(caseDir + "/loc/ALARM.INI",
                                "[FILE]\nfile_live_days=" + std::to_string(days) + "\n");
}

// A file name of the day so many days before today, as the pass dates them.
std::string DatedName(int daysBack, int index) {
    TimeRecord date{};
    CaptureTime(&date);
    CaptureDate(&date);
    AddSeconds(&date, -daysBack * 86400);
    char name[48];
    std::snprintf(name, sizeof name, "%02d%02d%02d_%d.ALM", date.year % 100, date.month, date.day,
                  index);
    return name;
}

bool MakeEmptyFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    return static_cast<bool>(out);
}

// Sets the case's directories up in this process, as the writers will find them, and logs
// the record that makes the stamp.
bool PrepareCase(const std::string& root, Case c, const Options& options) {
    const std::string dir = CaseDir(root, c);
    std::error_code error;
    std::filesystem::create_directories(dir + "/alm", error);
    std::filesystem::create_directories(dir + "/loc", error);
    if (error || !WriteAlarmIni(dir, 30) ||
        !bench::WriteTextFile(dir + "/site.conf",
                              "LOCPATH=" + dir + "/loc\nALMPATH=" + dir + "/alm\n")) {
        return false;
    }
    UseSite(dir);
    bool made = true;
    for (int i = 0; i < options.files && made; ++i) {
        std::string name;
        switch (c) {
            case Case::kSteady:
            case Case::kHeld:
                name = DatedName(i % 20, i);
                break;
            case Case::kRetention:
                name = DatedName(12 + i % 18, i);  // expired under 10 days, not under 30
                break;
            case Case::kMidnight:
                name = "240203_" + std::to_string(i) + ".ALM";  // expires at the writers' midnight
                break;
        }
        made = MakeEmptyFile(dir + "/alm/" + name);
    }
    if (c == Case::kMidnight) {
        g_switchNs = INT64_MAX;  // before midnight: the stamp's pass ends at 2024-02-02
        SeamSetLocalTime(MidnightClock);
    }
    const bool logged =
        TarvoEventLog(1, 0, 0, nullptr, "prepared", static_cast<const char*>(nullptr)) == 1;
    SeamSetLocalTime(nullptr);
    return made && logged;
}

// ---- A writer ----------------------------------------------------------------------------------

// The words: the case, the run's directory, the rate, the seconds, the hold's seconds, the
// writers; then the writer's index. The writer of index W holds the mutex (the held case).
std::vector<std::string> WordsFor(Case c, const std::string& root, const Options& options) {
    return {std::to_string(static_cast<int>(c)), root,
            std::to_string(options.rate),        std::to_string(options.seconds),
            std::to_string(options.holdSeconds), std::to_string(options.writers)};
}

int SecondsOf(Case c, int seconds, int holdSeconds) {
    return c == Case::kHeld ? holdSeconds + 1 : seconds;
}

int WriterRole(const std::vector<std::string>& words) {
    if (words.size() != 7) {
        return 2;
    }
    const Case c = static_cast<Case>(std::atoi(words[0].c_str()));
    const std::string dir = CaseDir(words[1], c);
    const int rate = std::atoi(words[2].c_str());
    const int seconds = SecondsOf(c, std::atoi(words[3].c_str()), std::atoi(words[4].c_str()));
    const int holdSeconds = std::atoi(words[4].c_str());
    const int writers = std::atoi(words[5].c_str());
    const int index = std::atoi(words[6].c_str());
    UseSite(dir);
    if (c == Case::kMidnight) {
        g_switchNs = INT64_MAX;
        SeamSetLocalTime(MidnightClock);
    }
    if (index == writers) {  // the holder of the held case
        if (OsWaitMutex(loggerState.mutex.load()) != 0 || !bench::WriterReady()) {
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
        OsReleaseMutex(loggerState.mutex.load());
        return 0;
    }
    // The first record sets the process's caches up, as a long-lived logger has them.
    TarvoEventLog(1, 0, 0, nullptr, "warm", static_cast<const char*>(nullptr));
    if (!bench::WriterReady()) {
        return 3;
    }
    const int64_t start = OsMonotonicNs();
    const int64_t quarter = start + static_cast<int64_t>(seconds) * 1000 * kNsPerMs / 4;
    if (c == Case::kMidnight) {
        g_switchNs = quarter;
    }
    const long records = static_cast<long>(rate) * seconds;
    const int64_t periodNs = 1000000000LL / rate;
    std::vector<int64_t> took;
    took.reserve(static_cast<size_t>(records));
    bool cut = false;
    bool ok = true;
    for (long i = 0; i < records; ++i) {
        const int64_t due = start + i * periodNs;
        int64_t now = OsMonotonicNs();
        if (now < due) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
        }
        if (c == Case::kRetention && index == 0 && !cut && OsMonotonicNs() >= quarter) {
            cut = WriteAlarmIni(dir, 10);
        }
        const int64_t begin = OsMonotonicNs();
        ok = TarvoEventLog(1, 0, 0, nullptr, kMarker, static_cast<const char*>(nullptr)) == 1 && ok;
        took.push_back(OsMonotonicNs() - begin);
    }
    std::ofstream out(dir + "/took" + std::to_string(index) + ".txt");
    for (int64_t ns : took) {
        out << ns << '\n';
    }
    return ok && static_cast<bool>(out) ? 0 : 1;
}

// ---- The figures -------------------------------------------------------------------------------

struct Tail {
    double p50 = 0, p99 = 0, p999 = 0, max = 0;  // microseconds
    long calls = 0;
    long landed = 0;  // records of the marker found in the day's files
    long expected = 0;
    long expiredLeft = -1;  // files of the case's expiring days still there at the end
    bool ran = false;
};

double Percentile(const std::vector<int64_t>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const size_t at = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1));
    return static_cast<double>(sorted[at]) / 1000.0;
}

long CountExpiring(const std::string& almDir, Case c) {
    long left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(almDir)) {
        const std::string name = entry.path().filename().string();
        const bool alarm = name.size() > 4 && name.compare(name.size() - 4, 4, ".ALM") == 0;
        left += alarm && (c != Case::kMidnight || name.compare(0, 6, "240203") == 0) ? 1 : 0;
    }
    return left;
}

Tail MeasureCase(const std::string& root, Case c, const Options& options) {
    Tail tail;
    const std::string dir = CaseDir(root, c);
    const int seconds = SecondsOf(c, options.seconds, options.holdSeconds);
    const int processes = options.writers + (c == Case::kHeld ? 1 : 0);
    if (bench::RunWriters(processes, WordsFor(c, root, options), WriterRole) < 0) {
        std::fprintf(stderr, "a writer of the case \"%s\" failed\n", CaseName(c));
    }
    std::vector<int64_t> took;
    for (int w = 0; w < options.writers; ++w) {
        std::ifstream in(dir + "/took" + std::to_string(w) + ".txt");
        for (int64_t ns = 0; in >> ns;) {
            took.push_back(ns);
        }
    }
    std::sort(took.begin(), took.end());
    tail.calls = static_cast<long>(took.size());
    tail.p50 = Percentile(took, 0.5);
    tail.p99 = Percentile(took, 0.99);
    tail.p999 = Percentile(took, 0.999);
    tail.max = took.empty() ? 0 : static_cast<double>(took.back()) / 1000.0;
    tail.expected = static_cast<long>(options.writers) * options.rate * seconds;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/alm")) {
        if (entry.path().extension() == ".EVT") {
            tail.landed += static_cast<long>(bench::CountInFile(entry.path().string(), 0, kMarker));
        }
    }
    if (c == Case::kRetention || c == Case::kMidnight) {
        tail.expiredLeft = c == Case::kMidnight ? CountExpiring(dir + "/alm", c) : -1;
        if (c == Case::kRetention) {
            long left = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir + "/alm")) {
                const std::string name = entry.path().filename().string();
                left += name.find('_') != std::string::npos ? 1 : 0;
            }
            tail.expiredLeft = left;
        }
    }
    return tail;
}

// The pass that deletes files expired files of one day, against deleting as many files
// straight: the ratio of their times.
double PurgeAgainstDirect(const std::string& root, int files) {
    const std::string passDir = root + "/purge";
    const std::string directDir = root + "/direct";
    std::filesystem::create_directories(passDir);
    std::filesystem::create_directories(directDir);
    // Retention 30: the pass starts 32 days back; its stamp says the last began a day earlier.
    TimeRecord stop{};
    CaptureTime(&stop);
    CaptureDate(&stop);
    AddSeconds(&stop, -33 * 86400);
    unsigned char stamp[kPurgeStampSize];
    const int16_t fields[4] = {stop.day, stop.month, stop.year, stop.weekday};
    for (int i = 0; i < 4; ++i) {
        stamp[2 * i] = static_cast<unsigned char>(static_cast<uint16_t>(fields[i]) & 0xff);
        stamp[2 * i + 1] = static_cast<unsigned char>(static_cast<uint16_t>(fields[i]) >> 8);
    }
    std::ofstream(passDir + "/EvtStamp.del", std::ios::binary)
        .write(reinterpret_cast<const char*>(stamp), sizeof stamp);
    std::vector<std::string> direct;
    for (int i = 0; i < files; ++i) {
        MakeEmptyFile(passDir + "/" + DatedName(32, i));
        direct.push_back(directDir + "/" + DatedName(32, i));
        MakeEmptyFile(direct.back());
    }
    // A pass deletes a share of them; the passes follow one another until none is left.
    auto expiredLeft = [&passDir] {
        long left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(passDir)) {
            left += entry.path().extension() == ".ALM" ? 1 : 0;
        }
        return left;
    };
    // Each pass is followed by the straight deletion of as many files, so that a change of the
    // machine's load during the run weighs on both alike.
    int64_t passNs = 0;
    int64_t directNs = 0;
    size_t directDone = 0;
    auto deleteStraight = [&direct, &directDone, &directNs](size_t count) {
        const int64_t directStart = OsMonotonicNs();
        for (; count > 0 && directDone < direct.size(); --count) {
            OsUnlink(direct[directDone++].c_str());
        }
        directNs += OsMonotonicNs() - directStart;
    };
    for (long before = expiredLeft(), pass = 0; pass <= files && before > 0; ++pass) {
        const int64_t passStart = OsMonotonicNs();
        PurgeExpiredFiles(31, 'A', passDir.c_str(), "EvtStamp");
        passNs += OsMonotonicNs() - passStart;
        const long after = expiredLeft();
        deleteStraight(static_cast<size_t>(before - after));
        before = after;
    }
    deleteStraight(direct.size());
    const long left = expiredLeft();
    if (left != 0) {
        std::fprintf(stderr, "the pass left %ld of %d expired files\n", left, files);
        return -1;
    }
    return directNs > 0 ? static_cast<double>(passNs) / static_cast<double>(directNs) : -1;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--quick") {
            options->quick = true;
            options->writers = 2;
            options->rate = 500;
            options->seconds = 1;
            options->files = 500;
            options->holdSeconds = 2;
        } else if (arg == "--writers" && v != nullptr) {
            options->writers = std::atoi(argv[++i]);
        } else if (arg == "--rate" && v != nullptr) {
            options->rate = std::atoi(argv[++i]);
        } else if (arg == "--seconds" && v != nullptr) {
            options->seconds = std::atoi(argv[++i]);
        } else if (arg == "--files" && v != nullptr) {
            options->files = std::atoi(argv[++i]);
        } else if (arg == "--hold-seconds" && v != nullptr) {
            options->holdSeconds = std::atoi(argv[++i]);
        } else if (arg == "--cases" && v != nullptr) {
            options->cases = argv[++i];
        } else if (arg == "--markdown" && v != nullptr) {
            options->markdown = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: tarvo_tail_bench [--quick] [--writers W] [--rate R] [--seconds "
                         "S] [--files F] [--hold-seconds H] [--cases LIST] [--markdown FILE]\n");
            return false;
        }
    }
    return options->writers > 0 && options->rate > 0 && options->seconds > 0 &&
           options->files >= 0 && options->holdSeconds > 0;
}

int Goal(const char* name, bool met, bool held, int64_t startNs) {
    const long ms = static_cast<long>((OsMonotonicNs() - startNs) / kNsPerMs);
    if (!held) {
        // A quick run only shows the figure: no case line, which the test command would count.
        std::printf("Tail.%s: %s (a quick run is not held to the goal)\n", name,
                    met ? "met" : "not met");
        return 0;
    }
    std::printf("[ %s ] Tail.%s (%ld ms)\n", met ? "      OK" : " FAILED ", name, ms);
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    if (bench::WriterWords(argc, argv, &words)) {
        return WriterRole(words);
    }
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        return 2;
    }
    const std::string root = bench::MakeTempDir("tarvo-tail");
    std::vector<Tail> tails;
    for (Case c : kCases) {
        if (!Runs(options, CaseWord(c))) {
            tails.emplace_back();
            continue;
        }
        if (!PrepareCase(root, c, options)) {
            std::fprintf(stderr, "the case \"%s\" could not be set up in %s\n", CaseName(c),
                         root.c_str());
            bench::RemoveTree(root);
            return 2;
        }
        tails.push_back(MeasureCase(root, c, options));
        tails.back().ran = true;
    }
    const bool purgeRan = Runs(options, "purge");
    const double purgeRatio = purgeRan ? PurgeAgainstDirect(root, options.files) : 0;
    bench::RemoveTree(root);

    const double base = tails[0].ran && tails[0].p50 > 0 ? tails[0].p50 : 1;
    std::string table =
        "| case | calls | p50 µs (x steady p50) | p99 µs (x) | p99.9 µs (x) | max µs (x) | "
        "records landed |\n|---|---|---|---|---|---|---|\n";
    for (size_t i = 0; i < tails.size(); ++i) {
        const Tail& t = tails[i];
        if (!t.ran) {
            continue;
        }
        char row[512];
        std::snprintf(row, sizeof row,
                      "| %s | %ld | %.1f (%.2f) | %.1f (%.1f) | %.1f (%.1f) | %.0f (%.0f) | %ld of "
                      "%ld |\n",
                      CaseName(kCases[i]), t.calls, t.p50, t.p50 / base, t.p99, t.p99 / base,
                      t.p999, t.p999 / base, t.max, t.max / base, t.landed, t.expected);
        table += row;
    }
    if (purgeRan) {
        char purge[160];
        std::snprintf(purge, sizeof purge,
                      "\nThe pass that deletes %d expired files: %.2f x deleting them straight.\n",
                      options.files, purgeRatio);
        table += purge;
    }
    std::printf("%d writers x %d records/s, %d s (held: %d s), %d files\n\n%s\n", options.writers,
                options.rate, options.seconds, options.holdSeconds + 1, options.files,
                table.c_str());
    if (!options.markdown.empty()) {
        bench::WriteTextFile(options.markdown, table);
    }
    const bool held = !options.quick;
    const int64_t start = OsMonotonicNs();
    int failed = 0;
    bool allLanded = true;
    for (const Tail& t : tails) {
        allLanded = allLanded && t.landed == t.expected;
    }
    const Tail& retention = tails[1];
    const Tail& midnight = tails[2];
    failed += Goal("EveryRecordLands", allLanded, true, start);
    if (retention.ran || midnight.ran) {
        failed += Goal("ExpiredFilesRemoved",
                       (!retention.ran || retention.expiredLeft == 0) &&
                           (!midnight.ran || midnight.expiredLeft == 0),
                       held, start);
    }
    if (midnight.ran) {
        failed += Goal("MidnightMaxUnder50ms", midnight.max <= 50000, held, start);
        failed += Goal("MidnightP999Under1ms", midnight.p999 <= 1000, held, start);
    }
    if (retention.ran) {
        failed += Goal("RetentionCutMaxUnder50ms", retention.max <= 50000, held, start);
    }
    if (tails[3].ran) {
        failed += Goal("HeldLockNoCallPastTheBound",
                       tails[3].max <= static_cast<double>(kLockWaitMs) * 1000.0, held, start);
    }
    if (purgeRan) {
        failed += Goal("PurgeAtMostTwiceDirectDeletion", purgeRatio > 0 && purgeRatio <= 2.0, held,
                       start);
    }
    return failed == 0 ? 0 : 1;
}
