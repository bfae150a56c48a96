// Throughput of the logger: N processes write M records each through the library into an alarm
// directory that holds 0, 1,000 or 10,000 alarm files which no pass deletes, beside five
// floors measured in the same run with the same record text and the same directory:
//
//   (a) one write of the record on a file kept open for appending: the physical floor (on
//       Win32 each writer on a file of its own, since wine's appends are not atomic);
//   (b) per record a machine-wide lock (flock on a lock file; on Win32 a named mutex), open for
//       appending, write, close, unlock: the floor of any logger that must open, append and
//       close under a machine-wide lock;
//   (c) spdlog's daily file sink, flushed after every record (POSIX);
//   (d) the system calls of the library's usual record, made straight: one look at a change
//       watch and one write on the day's file kept open with O_APPEND, without a lock (POSIX:
//       the Win32 watch tells nothing and its record takes the named mutex, so there is no
//       such record there);
//   (e) (b) shaped as a record of the library: the record composed outside the lock, the lock
//       the library's own mutex; what eight processes can gain over one on this machine.
//
// The floors are made with each system's own calls (bench/floors.h). The writers are
// processes of their own (bench/writers.h): forks of the driver on POSIX, the driver's own
// executable run again on Win32, which then runs as one writer (the writer's words follow
// "--writer" on its command line; nobody gives them by hand).
//
// Every figure is reported as a ratio to (b) with the same number of processes and the same
// directory; each time is the fastest of the repeats, and each ratio is also given as the
// median of the repeats' own ratios. The run ends with the goals of the daily-file sequence
// and one line per check in the form "[       OK ] Bench.Name (N ms)" or
// "[  FAILED  ] Bench.Name (N ms)".
//
//   tarvo_throughput_bench [--quick] [--records M] [--repeats R] [--processes 1,4,8]
//                          [--files 0,1000,10000] [--markdown FILE] [--keep]
//                          [--library-only] [--no-first-pass] [--requests]
//
// --requests writes, in the driver's process alone, for each directory of --files, M usual
// records through the library and M through (b), each run between two marks that a trace of the
// process shows (bench::TraceMark): scripts/bench_win32.sh counts wine's requests to its server
// between them, and so per record.
//
// --quick makes a run of a few seconds that checks that every record lands, and reports the
// ratios without holding them to the goals. With TARVO_BENCH_TRACE set, every measurement is
// printed as it is made; with TARVO_BENCH_HOLDS set (POSIX), every writer tells how long it
// held the machine-wide lock and what taking and releasing it cost (bench/holds.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_files.h"
#include "bench/floors.h"
#include "bench/holds.h"
#include "bench/writers.h"
#include "eventlog/logger_state.h"
#include "eventlog/record.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/find.h"
#include "logfiles/sequence_cache.h"
#include "os/os.h"
#include "os/seams.h"

using namespace tarvo;

namespace {

constexpr char kMarker[] = "bench record: pump 3 started";
// The racily-clean window of the library's caches: a file or directory changed less than this
// long before it was read is read again at every use.
constexpr auto kSettle = std::chrono::milliseconds(2300);

struct Options {
    bool quick = false;
    bool keep = false;
    int records = 10000;
    int repeats = 3;
    std::vector<int> processes{1, 4, 8};
    std::vector<int> files{0, 1000, 10000};
    std::string markdown;
    bool libraryOnly = false;  // no floors: for profiling the library alone
    bool firstPass = true;
    bool requests = false;  // the records between trace marks, for a count of their requests
};

std::vector<int> ParseList(const char* text) {
    std::vector<int> values;
    for (const char* p = text; *p != '\0';) {
        values.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (comma == nullptr) {
            break;
        }
        p = comma + 1;
    }
    return values;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--quick") {
            options->quick = true;
            options->records = 300;
            options->repeats = 1;
            options->processes = {1, 4};
            options->files = {0, 1000};
        } else if (arg == "--library-only") {
            options->libraryOnly = true;
        } else if (arg == "--no-first-pass") {
            options->firstPass = false;
        } else if (arg == "--requests") {
            options->requests = true;
        } else if (arg == "--keep") {
            options->keep = true;
        } else if (arg == "--records" && (v = value()) != nullptr) {
            options->records = std::atoi(v);
        } else if (arg == "--repeats" && (v = value()) != nullptr) {
            options->repeats = std::atoi(v);
        } else if (arg == "--processes" && (v = value()) != nullptr) {
            options->processes = ParseList(v);
        } else if (arg == "--files" && (v = value()) != nullptr) {
            options->files = ParseList(v);
        } else if (arg == "--markdown" && (v = value()) != nullptr) {
            options->markdown = v;
        } else {
            std::fprintf(stderr,
                         "usage: tarvo_throughput_bench [--quick] [--records M] [--repeats R] "
                         "[--processes 1,4,8] [--files 0,1000,10000] [--markdown FILE] "
                         "[--keep] [--library-only] [--no-first-pass] [--requests]\n");
            return false;
        }
    }
    return options->records > 0 && options->repeats > 0 && !options->processes.empty() &&
           !options->files.empty();
}

// ---- One alarm directory with its site file ------------------------------------------------

struct Scenario {
    std::string root;  // the run's directory
    int files = 0;
    std::string alarmDir;
    std::string siteFile;
    bench::FloorPaths floor;
};

std::string g_record;  // the record text that the floors write
int g_driverPid = 0;   // the driver whose mutex and floors' locks the writers share

// The files of the alarm directory of so many files in the run's directory: the driver sets
// them up, and a writer started anew finds them by the same names.
Scenario ScenarioAt(const std::string& root, int files) {
    Scenario scenario;
    scenario.root = root;
    scenario.files = files;
    scenario.alarmDir = root + "/alm" + std::to_string(files);
    scenario.siteFile = root + "/site" + std::to_string(files) + ".conf";
    scenario.floor.alarmDir = scenario.alarmDir;
    scenario.floor.floorFile = scenario.alarmDir + "/FLOOR.EVT";
    scenario.floor.lockName = bench::FloorLockName(root, files, g_driverPid);
    scenario.floor.spdlogBase = scenario.alarmDir + "/spdlog";
    return scenario;
}

void UseSite(const Scenario& scenario) {
    OsSetEnv("TARVO_SITE_CONFIG", scenario.siteFile.c_str());
}

bool LogOneRecord() {
    return TarvoEventLog(1, 0, 0, nullptr, kMarker, static_cast<const char*>(nullptr)) == 1;
}

bool PrepareScenario(const std::string& root, const std::string& locDir, int files,
                     Scenario* scenario) {
    *scenario = ScenarioAt(root, files);
    std::error_code error;
    std::filesystem::create_directory(scenario->alarmDir, error);
    if (error || !bench::AddUnexpiredAlarmFiles(scenario->alarmDir, files)) {
        return false;
    }
    if (!bench::WriteTextFile(scenario->siteFile,
                              "LOCPATH=" + locDir + "\nALMPATH=" + scenario->alarmDir + "\n") ||
        !bench::WriteTextFile(scenario->floor.floorFile, "")) {
        return false;
    }
    // The first pass makes the stamp and the first record the day's file; the floors' files
    // exist too. Nothing in the directory changes after this.
    UseSite(*scenario);
    return LogOneRecord() && bench::PrepareFloors(scenario->floor);
}

// ---- The measured loops ----------------------------------------------------------------------

enum class Kind { kLibrary, kKeptOpen, kLockOpenClose, kSpdlog, kOwnCalls, kComposed };
constexpr Kind kLastKind = Kind::kComposed;

// The floor of the system's own calls that a kind is, if it is one.
bool FloorOf(Kind kind, bench::Floor* floor) {
    switch (kind) {
        case Kind::kKeptOpen:
            *floor = bench::Floor::kKeptOpen;
            return true;
        case Kind::kLockOpenClose:
            *floor = bench::Floor::kLockOpenClose;
            return true;
        case Kind::kSpdlog:
            *floor = bench::Floor::kSpdlog;
            return true;
        case Kind::kOwnCalls:
            *floor = bench::Floor::kOwnCalls;
            return true;
        case Kind::kLibrary:
        case Kind::kComposed:
            break;
    }
    return false;
}

const char* KindName(Kind kind) {
    bench::Floor floor;
    if (FloorOf(kind, &floor)) {
        return bench::FloorName(floor);
    }
    return kind == Kind::kLibrary ? "library" : "(e) (b) composed, library's mutex";
}

// Null when the kind is measured on this system; else why not.
const char* KindNotMeasured(Kind kind) {
    bench::Floor floor;
    return FloorOf(kind, &floor) ? bench::FloorNotMeasured(floor) : nullptr;
}

struct Measure {
    double seconds = -1;
    bool complete = false;  // every record is in its file, whole
};

// The files that the records of so many writers of a kind land in.
std::vector<std::string> WatchedFiles(Kind kind, const Scenario& scenario, int writers) {
    bench::Floor floor;
    if (FloorOf(kind, &floor)) {
        return bench::FloorFilesOf(floor, scenario.floor, writers);
    }
    return {kind == Kind::kLibrary ? scenario.alarmDir + "/" + bench::TodaysFileName()
                                   : scenario.floor.floorFile};
}

// (e): (b) as a record of the library shapes it. The record is composed before the lock is
// taken, as the library composes it, and the lock is the library's own machine-wide mutex with
// its way of waiting; under it only (b)'s open, write and close. Eight such processes gain over
// one what the composition outside the lock saves them, less what the hand-off costs.
bool ComposedFloorRecord(const Scenario& scenario) {
    char record[kRecordSize];
    const char* texts[1] = {kMarker};
    ComposeRecord(record, texts, 1, 0, nullptr);
    const size_t length = std::strlen(record);
    OsWaitMutex(loggerState.mutex);
    bool ok = bench::AppendOnce(scenario.floor.floorFile, record, length);
    OsReleaseMutex(loggerState.mutex);
    return ok;
}

// One writer: what it writes with is made before it tells that it is ready (a process's first
// record sets its caches and watches up and lists the alarm directory once, as the floors open
// their files), then records of its kind. Exit status 0 when every record went out.
int WriteRecords(Kind kind, const Scenario& scenario, int records, int index) {
    UseSite(scenario);
    bench::Floor floor{};
    const bool isFloor = FloorOf(kind, &floor);
    bench::FloorWriter* writer = nullptr;
    if (kind == Kind::kLibrary) {
        LogOneRecord();
    } else if (isFloor) {
        writer = bench::OpenFloorWriter(floor, scenario.floor, index);
    }
    if (!bench::WriterReady()) {
        bench::CloseFloorWriter(writer);
        return 3;
    }
    const char* text = g_record.data();
    const size_t length = g_record.size();
    bool ok = true;
    bench::ResetHolds();
    for (int i = 0; i < records; ++i) {
        if (kind == Kind::kLibrary) {
            ok = LogOneRecord() && ok;
        } else if (kind == Kind::kComposed) {
            ok = ComposedFloorRecord(scenario) && ok;
        } else {
            ok = bench::WriteFloorRecord(writer, text, length) && ok;
        }
    }
    bench::CloseFloorWriter(writer);
    const bench::HoldTimes holds = bench::Holds();
    if (holds.holds > 0) {
        std::fprintf(stderr,
                     "    holds of writer %d, %s, %d files: %lld, take %.0f ns, hold %.0f ns, "
                     "release %.0f ns\n",
                     index, KindName(kind), scenario.files, static_cast<long long>(holds.holds),
                     holds.takeNs, holds.holdNs, holds.releaseNs);
    }
    return ok ? 0 : 1;
}

// The words that tell a writer what to write: its kind, the run's directory and its alarm
// directory's files, the records, and the driver's process; then its index.
std::vector<std::string> WriterWordsFor(Kind kind, const Scenario& scenario, int records) {
    return {std::to_string(static_cast<int>(kind)), scenario.root, std::to_string(scenario.files),
            std::to_string(records), std::to_string(g_driverPid)};
}

// What a writer was told; false when the words say no writer's work.
bool ParseWriterWords(const std::vector<std::string>& words, Kind* kind, Scenario* scenario,
                      int* records, int* index) {
    if (words.size() != 6) {
        return false;
    }
    const int kindNumber = std::atoi(words[0].c_str());
    *records = std::atoi(words[3].c_str());
    g_driverPid = std::atoi(words[4].c_str());
    *index = std::atoi(words[5].c_str());
    if (kindNumber < 0 || kindNumber > static_cast<int>(kLastKind) || *records <= 0 ||
        g_driverPid <= 0 || *index < 0) {
        return false;
    }
    *kind = static_cast<Kind>(kindNumber);
    *scenario = ScenarioAt(words[1], std::atoi(words[2].c_str()));
    return true;
}

// What a forked writer runs (below, beside the writer started anew).
int WriterRole(const std::vector<std::string>& words);

Measure RunKind(Kind kind, const Scenario& scenario, int processes, int records) {
    UseSite(scenario);
    const std::vector<std::string> watched = WatchedFiles(kind, scenario, processes);
    std::vector<size_t> before;
    for (const std::string& file : watched) {
        before.push_back(bench::FileSize(file));
    }
    const std::string dayBefore = bench::TodaysFileName();
    // The library's writers write one record each before the clock starts.
    const int warmUp = kind == Kind::kLibrary ? 1 : 0;
    Measure measure;
    measure.seconds =
        bench::RunWriters(processes, WriterWordsFor(kind, scenario, records), WriterRole);
    const size_t expected = static_cast<size_t>(processes) * static_cast<size_t>(records + warmUp);
    size_t found = 0;
    size_t grown = 0;
    for (size_t i = 0; i < watched.size(); ++i) {
        found += bench::CountInFile(watched[i], before[i], kMarker);
        grown += bench::FileSize(watched[i]) - before[i];
    }
    measure.complete = measure.seconds > 0 && dayBefore == bench::TodaysFileName() &&
                       found == expected && grown == expected * g_record.size();
    return measure;
}

// ---- The first pass through a year of expired files ---------------------------------------

struct FirstPass {
    bool ran = false;
    uint64_t listings = 0;
    int lookups = 0;
    int expired = 0;
    int deleted = 0;
    int remaining = 0;  // unexpired files left, which must be all of them
    int passes = 0;     // the records, each with its pass, until every expired file was gone
    double milliseconds = 0;
};

int lookupsSeen = 0;
FindFirstFn realFindFirst = nullptr;
OsHandle CountingFindFirst(const char* pattern, OsFindMatch* match) {
    ++lookupsSeen;
    return realFindFirst(pattern, match);
}

int CountEntries(const std::string& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++count;
    }
    return count;
}

FirstPass RunFirstPass(const std::string& root, const std::string& locDir, int unrelated) {
    FirstPass result;
    Scenario year;
    year.alarmDir = root + "/year";
    year.siteFile = root + "/site-year.conf";
    std::error_code error;
    std::filesystem::create_directory(year.alarmDir, error);
    if (error || !bench::AddUnexpiredAlarmFiles(year.alarmDir, unrelated) ||
        !bench::WriteTextFile(year.siteFile,
                              "LOCPATH=" + locDir + "\nALMPATH=" + year.alarmDir + "\n")) {
        return result;
    }
    result.expired = bench::AddExpiredYear(year.alarmDir, 2);
    int before = CountEntries(year.alarmDir);
    UseSite(year);
    realFindFirst = SeamSetFindFirst(CountingFindFirst);
    lookupsSeen = 0;
    uint64_t listingsBefore = SequenceCacheListings();
    // A pass deletes at most 500 files: the records follow one another until none is left.
    auto begin = std::chrono::steady_clock::now();
    result.ran = true;
    for (int record = 0;
         record < 10 && (record == 0 || CountEntries(year.alarmDir) > 2 + unrelated); ++record) {
        result.ran = LogOneRecord() && result.ran;
        ++result.passes;
    }
    auto end = std::chrono::steady_clock::now();
    SeamSetFindFirst(nullptr);
    result.listings = SequenceCacheListings() - listingsBefore;
    result.lookups = lookupsSeen;
    result.milliseconds = std::chrono::duration<double, std::milli>(end - begin).count();
    // The pass made the stamp and the record the day's file: two entries more.
    result.deleted = before + 2 - CountEntries(year.alarmDir);
    result.remaining = CountEntries(year.alarmDir) - 2;
    return result;
}

// ---- Report ------------------------------------------------------------------------------------

struct Row {
    Kind kind;
    int processes;
    int files;
    double seconds;  // the fastest repeat's wall time
    bool complete;
};

using Key = std::tuple<Kind, int, int>;
using Times = std::map<Key, std::vector<double>>;

// The time of a configuration is the fastest of its repeats: the machine's other load only ever
// adds to a run's time, so the fastest run is the one that shows the writer's own cost best. On
// a shared machine whose speed drifts by tens of percent between runs, the fastest of a few
// repeats moves by a few percent.
double Best(const Times& times, const Key& key) {
    auto found = times.find(key);
    if (found == times.end() || found->second.empty()) {
        return -1;
    }
    return *std::min_element(found->second.begin(), found->second.end());
}

// a's time as a multiple of b's, or -1 when either is missing.
double Ratio(const Times& times, const Key& a, const Key& b) {
    double ta = Best(times, a);
    double tb = Best(times, b);
    return ta > 0 && tb > 0 ? ta / tb : -1;
}

// The median over the repeats of a's time against b's in the same repeat, or -1 when either is
// missing: the paired runs see the same load of the machine.
double PairedMedian(const Times& times, const Key& a, const Key& b) {
    auto ta = times.find(a);
    auto tb = times.find(b);
    if (ta == times.end() || tb == times.end() || ta->second.empty() ||
        ta->second.size() != tb->second.size()) {
        return -1;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < ta->second.size(); ++i) {
        if (tb->second[i] > 0) {
            ratios.push_back(ta->second[i] / tb->second[i]);
        }
    }
    if (ratios.empty()) {
        return -1;
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t middle = ratios.size() / 2;
    return ratios.size() % 2 != 0 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void CheckLine(const std::string& name, bool ok, double milliseconds) {
    std::printf("[ %s ] Bench.%s (%lld ms)\n", ok ? "      OK" : " FAILED ", name.c_str(),
                static_cast<long long>(milliseconds));
}

// The names of the benchmark's objects: the same kinds of machine-wide objects as the
// installation's, under names of their own, so that the run neither waits for nor delays the
// installation's processes and tests. The log mutex is the benchmark's mutex; the library's
// other objects ("EvntLogSemLateRecords", "EvntLogSemRecordWord") keep what follows the log
// mutex's base name, each an object of its own.
int16_t BenchObjectName(const char* baseName, char* out, int32_t size) {
    const char* found = baseName != nullptr ? std::strstr(baseName, "EvntLogSem") : nullptr;
    const char* suffix = found != nullptr ? found + std::strlen("EvntLogSem") : "";
    std::snprintf(out, static_cast<size_t>(size), "%s%s",
                  bench::BenchMutexName(g_driverPid).c_str(), suffix);
    return 0;
}

// The usual records between the trace's marks "library.FILES", "floor.FILES" and "end.FILES":
// first records through the library, then as many through (b). The records before the first
// mark set up what the usual record relies on: the first pass's stamp read, the second recalls
// it and changes nothing, and from the third on the pass is known to be unneeded.
bool MarkRecordsForATrace(const std::vector<Scenario>& scenarios, int records) {
    constexpr int kWarmUp = 3;
    bool ok = true;
    for (const Scenario& scenario : scenarios) {
        UseSite(scenario);
        for (int i = 0; i < kWarmUp; ++i) {
            ok = LogOneRecord() && ok;
        }
        bench::FloorWriter* floor =
            bench::OpenFloorWriter(bench::Floor::kLockOpenClose, scenario.floor, 0);
        ok = floor != nullptr && ok;
        const std::string files = std::to_string(scenario.files);
        bench::TraceMark("library." + files);
        for (int i = 0; i < records; ++i) {
            ok = LogOneRecord() && ok;
        }
        bench::TraceMark("floor." + files);
        for (int i = 0; floor != nullptr && i < records; ++i) {
            ok = bench::WriteFloorRecord(floor, g_record.data(), g_record.size()) && ok;
        }
        bench::TraceMark("end." + files);
        bench::CloseFloorWriter(floor);
    }
    return ok;
}

// What the driver and every writer started anew do before their first record: the library
// loaded again with the driver's mutex (made the way the library makes its own at load time),
// no setting of the installation's environment, the first call's fill, and the floors' record.
bool SetUpProcess() {
    ProcessDetach();
    SeamSetGlobalObjectName(BenchObjectName);
    if (ProcessAttach() == 0) {
        return false;
    }
    OsSetEnv("TARVO_ALMPATH", nullptr);
    OsSetEnv("TARVO_LOCPATH", nullptr);
    OsSetEnv("TARVO_TERMINAL_SERVICES", nullptr);
    EnsureFirstCallDone();
    char record[kRecordSize];
    const char* texts[1] = {kMarker};
    ComposeRecord(record, texts, 1, 0, nullptr);
    g_record = record;
    return true;
}

// Parses a writer's words and writes its records. A writer started anew first loads the library
// with the driver's mutex, which it can name only once the words have given it the driver's
// process id; a forked writer has everything from the driver.
int RunWriter(const std::vector<std::string>& words, bool startedAnew) {
    Kind kind{};
    Scenario scenario;
    int records = 0;
    int index = 0;
    if (!ParseWriterWords(words, &kind, &scenario, &records, &index)) {
        std::fprintf(stderr, "tarvo_throughput_bench: not a writer's words\n");
        return 2;
    }
    if (startedAnew && !SetUpProcess()) {
        std::fprintf(stderr, "tarvo_throughput_bench: cannot open the driver's mutex\n");
        return 1;
    }
    return WriteRecords(kind, scenario, records, index);
}

int WriterRole(const std::vector<std::string>& words) {
    return RunWriter(words, false);
}

int WriterProcess(const std::vector<std::string>& words) {
    return RunWriter(words, true);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> writerWords;
    if (bench::WriterWords(argc, argv, &writerWords)) {
        return WriterProcess(writerWords);
    }
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        return 2;
    }
    const auto runStart = std::chrono::steady_clock::now();
    std::string root = bench::MakeTempDir("tarvo-bench");
    if (root.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    g_driverPid = bench::CurrentProcessId();
    if (!SetUpProcess()) {
        std::fprintf(stderr, "cannot make the benchmark's mutex\n");
        return 1;
    }
    const std::string mutexName = bench::BenchMutexName(g_driverPid);

    const std::string locDir = root + "/loc";
    std::filesystem::create_directory(locDir);
    bench::WriteTextFile(locDir + "/ALARM.INI", "[FILE]\nfile_live_days=30\n");

    std::printf("setting up %zu alarm directories in %s\n", options.files.size(), root.c_str());
    std::vector<Scenario> scenarios(options.files.size());
    for (size_t i = 0; i < options.files.size(); ++i) {
        if (!PrepareScenario(root, locDir, options.files[i], &scenarios[i])) {
            std::fprintf(stderr, "cannot set up the directory of %d files\n", options.files[i]);
            return 1;
        }
    }
    // Every file and directory is left alone long enough to be trusted by the caches.
    std::this_thread::sleep_for(kSettle);

    if (options.requests) {
        const bool ok = MarkRecordsForATrace(scenarios, options.records);
        CheckLine("RecordsBetweenTraceMarks", ok, 0);
        ProcessDetach();
        bench::RemoveBenchMutex(mutexName);
        if (!options.keep) {
            bench::RemoveTree(root);
        }
        return ok ? 0 : 1;
    }

    const Kind kinds[] = {Kind::kLibrary,  Kind::kLockOpenClose, Kind::kOwnCalls,
                          Kind::kComposed, Kind::kKeptOpen,      Kind::kSpdlog};
    std::vector<Row> rows;
    bool allComplete = true;
    // Every repeat measures every configuration once, so that a change of the machine's load
    // during the run reaches all of them alike; each time is the fastest of its repeats.
    Times times;
    std::map<Key, bool> complete;
    for (int repeat = 0; repeat < options.repeats; ++repeat) {
        for (const Scenario& scenario : scenarios) {
            for (int processes : options.processes) {
                for (Kind kind : kinds) {
                    if ((options.libraryOnly && kind != Kind::kLibrary) ||
                        KindNotMeasured(kind) != nullptr) {
                        continue;
                    }
                    Measure measure = RunKind(kind, scenario, processes, options.records);
                    auto key = std::make_tuple(kind, processes, scenario.files);
                    times[key].push_back(measure.seconds);
                    if (getenv("TARVO_BENCH_TRACE") != nullptr) {
                        std::printf("    %s %d %d: %.2f\n", KindName(kind), processes,
                                    scenario.files,
                                    measure.seconds * 1e6 / (processes * options.records));
                    }
                    complete.try_emplace(key, true);
                    complete[key] = complete[key] && measure.complete;
                }
            }
        }
        std::printf("  repeat %d of %d done\n", repeat + 1, options.repeats);
        std::fflush(stdout);
    }
    for (const Scenario& scenario : scenarios) {
        for (int processes : options.processes) {
            for (Kind kind : kinds) {
                auto key = std::make_tuple(kind, processes, scenario.files);
                if (times[key].empty()) {
                    continue;
                }
                rows.push_back(
                    Row{kind, processes, scenario.files, Best(times, key), complete[key]});
                allComplete = allComplete && complete[key];
                std::printf(
                    "  %-32s %d processes, %5d files: %8.2f us/record%s\n", KindName(kind),
                    processes, scenario.files,
                    rows.back().seconds * 1e6 / (static_cast<double>(processes) * options.records),
                    complete[key] ? "" : "  RECORDS MISSING");
            }
        }
    }
    FirstPass firstPass;
    if (options.firstPass) {
        firstPass = RunFirstPass(root, locDir, options.quick ? 1000 : 10000);
    }

    auto find = [&](Kind kind, int processes, int files) -> const Row* {
        for (const Row& row : rows) {
            if (row.kind == kind && row.processes == processes && row.files == files) {
                return &row;
            }
        }
        return nullptr;
    };
    auto perRecordUs = [&](const Row& row) {
        return row.seconds * 1e6 / (static_cast<double>(row.processes) * options.records);
    };

    std::string table;
    table +=
        "| Writer | Processes | Alarm files | us per record | records per second | "
        "ratio to (b) | median of the repeats' ratios |\n";
    table += "|---|---:|---:|---:|---:|---:|---:|\n";
    auto floorKey = [](int processes, int files) {
        return std::make_tuple(Kind::kLockOpenClose, processes, files);
    };
    // Beside the ratio of the fastest times, the median of each repeat's own ratio: where the
    // speed of the system moves between repeats (as wine's does), the pairs of one repeat were
    // measured alike.
    for (const Row& row : rows) {
        double us = perRecordUs(row);
        const Key key = std::make_tuple(row.kind, row.processes, row.files);
        double ratio = Ratio(times, key, floorKey(row.processes, row.files));
        double paired = PairedMedian(times, key, floorKey(row.processes, row.files));
        table += "| " + std::string(KindName(row.kind)) + " | " + std::to_string(row.processes) +
                 " | " + std::to_string(row.files) + " | " + Fixed(us, 2) + " | " +
                 Fixed(1e6 / us, 0) + " | **" + Fixed(ratio, 2) + "**" +
                 (row.complete ? "" : " (records missing)") + " | " + Fixed(paired, 2) + " |\n";
    }
    if (!options.libraryOnly) {
        for (Kind kind : kinds) {
            if (const char* why = KindNotMeasured(kind)) {
                table += "| " + std::string(KindName(kind)) + " | | | | | not measured: " + why +
                         " | |\n";
            }
        }
    }

    // The goals.
    struct Goal {
        std::string name;
        std::string text;
        bool met;
        bool known;
    };
    std::vector<Goal> goals;
    // Under wine, the goals of the Win32 record: the usual record at most 1.3 x (b) with one
    // and eight processes and with 10,000 files, from the medians of the repeats' own ratios
    // (wine's speed moves between repeats). Linux's goals hold the Linux run.
    const bool win32 = OsNativePathStyle() == PathStyle::kWindows;
    if (win32) {
        bool known = false;
        bool met = true;
        std::string text = "W. the usual record against (b), median of the repeats' ratios:";
        for (int files : options.files) {
            for (int processes : options.processes) {
                const double ratio =
                    PairedMedian(times, std::make_tuple(Kind::kLibrary, processes, files),
                                 floorKey(processes, files));
                if (ratio <= 0) {
                    continue;
                }
                known = true;
                met = met && ratio <= 1.3;
                text += " " + Fixed(ratio, 2) + " x (" + std::to_string(processes) +
                        " processes, " + std::to_string(files) + " files)";
            }
        }
        text += " (goal: at most 1.3 x (b) in each)";
        goals.push_back({"GoalW_UsualRecordAtMost1.3xFloor", text, known && met, known});
    }
    if (!win32) {
        const Key lib = std::make_tuple(Kind::kLibrary, 1, 0);
        const Key own = std::make_tuple(Kind::kOwnCalls, 1, 0);
        double ratio = Ratio(times, lib, floorKey(1, 0));
        bool known = ratio > 0;
        double ownRatio = Ratio(times, own, floorKey(1, 0));
        std::string ownText =
            known && ownRatio > 0
                ? "; the usual record's own system calls (d) alone: " + Fixed(ownRatio, 2) +
                      " x (b), the library " + Fixed(Ratio(times, lib, own), 2) + " x (d)"
                : "";
        goals.push_back({"Goal1_OneProcessAtMost0.3xFloor",
                         "1. one process, empty directory: " + Fixed(ratio, 2) +
                             " x (b) (goal: at most 0.3)" + ownText,
                         known && ratio <= 0.3, known});
    }
    if (!win32) {
        double ratio = Ratio(times, std::make_tuple(Kind::kLibrary, 1, 10000),
                             std::make_tuple(Kind::kLibrary, 1, 0));
        bool known = ratio > 0;
        goals.push_back({"Goal2_TenThousandFilesAtMost1.1xEmpty",
                         "2. one process, 10,000 files: " + Fixed(ratio, 2) +
                             " x the empty directory (goal: at most 1.1)",
                         known && ratio <= 1.1, known});
    }
    if (!win32) {
        bool known = false;
        bool met = true;
        std::string text = "3. eight processes against one, records per second:";
        for (int files : options.files) {
            const Row* one = find(Kind::kLibrary, 1, files);
            const Row* eight = find(Kind::kLibrary, 8, files);
            if (one == nullptr || eight == nullptr) {
                continue;
            }
            known = true;
            // Records per second of eight processes against one: eight write eight times the
            // records, so their time per record is their time divided by eight. The median of
            // the repeats' pairs.
            double ratio = 8.0 / PairedMedian(times, std::make_tuple(Kind::kLibrary, 8, files),
                                              std::make_tuple(Kind::kLibrary, 1, files));
            text += " " + Fixed(ratio, 2) + " x (" + std::to_string(files) + " files)";
            met = met && ratio >= 1.3 && one->complete && eight->complete;
        }
        text +=
            " (median of " + std::to_string(options.repeats) +
            " paired runs); every record in the file: " + std::string(allComplete ? "yes" : "NO") +
            " (goal: at least 1.3, every record)";
        // What the shape itself allows here: (e) has the library's hand-off and composition
        // outside the lock, and nothing of the sequence's own work under it.
        std::string shape;
        for (int files : options.files) {
            double ratio = Ratio(times, std::make_tuple(Kind::kComposed, 8, files),
                                 std::make_tuple(Kind::kComposed, 1, files));
            if (ratio > 0) {
                shape += " " + Fixed(8.0 / ratio, 2) + " x (" + std::to_string(files) + " files)";
            }
        }
        if (!shape.empty()) {
            text += "; (e) eight processes against one:" + shape;
        }
        goals.push_back({"Goal3_EightProcessesAtLeast1.3xOne", text, known && met, known});
    }
    if (options.firstPass) {
        goals.push_back(
            {"Goal4_FirstPassListsOnce",
             "4. first pass through a year of expired files (" + std::to_string(firstPass.expired) +
                 " expired, " + std::to_string(options.quick ? 1000 : 10000) +
                 " unexpired): " + std::to_string(firstPass.lookups) + " lookups, " +
                 std::to_string(firstPass.listings) + " listing(s) of the directory, " +
                 std::to_string(firstPass.deleted) + " files deleted by " +
                 std::to_string(firstPass.passes) + " passes of at most 500, " +
                 Fixed(firstPass.milliseconds, 1) + " ms (goal: one listing a pass)",
             firstPass.ran && firstPass.listings <= static_cast<uint64_t>(firstPass.passes) &&
                 firstPass.deleted == firstPass.expired,
             true});
    }

    std::string report = table + "\n";
    for (const Goal& goal : goals) {
        report += "- " + goal.text + (goal.known ? (goal.met ? ": met" : ": NOT MET") : "") + "\n";
    }
    std::printf("\n%s\n", report.c_str());
    if (!options.markdown.empty()) {
        bench::WriteTextFile(options.markdown, report);
    }

    const double totalMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - runStart)
            .count();
    bool failed = false;
    CheckLine("EveryRecordLands", allComplete, totalMs);
    failed = failed || !allComplete;
    for (const Goal& goal : goals) {
        // A short run on a busy machine measures too little to hold the timings to the goals;
        // what it can decide it still checks: whole records, one listing, the right deletions.
        bool timed = goal.name != "Goal4_FirstPassListsOnce";
        if (options.quick && timed) {
            continue;
        }
        if (goal.known) {
            CheckLine(goal.name, goal.met,
                      goal.name == "Goal4_FirstPassListsOnce" ? firstPass.milliseconds : totalMs);
            failed = failed || !goal.met;
        }
    }

    ProcessDetach();
    bench::RemoveBenchMutex(mutexName);
    if (!options.keep) {
        bench::RemoveTree(root);
    }
    return failed ? 1 : 0;
}
