// Reading day files back: `tarvo-eventlog show` and `report` over a day's file that the library
// wrote, beside `cat FILE > /dev/null` and `grep -c` over the same file in the same run, and the
// delay from a record's write to its line from `show --follow`.
//
//   tarvo_reader_bench [--quick] [--megabytes N] [--copies K] [--follow-records N]
//                      [--markdown FILE]
//
// The day's file is written through the library (records of one to three texts, a third of them
// with data, as a plant writes them); its size is N MB (default 100; --quick: 5 MB and 50
// follow records); --copies K makes the file K times that, the written bytes over again (a 2 GiB
// day's file without writing 2 GiB through the library). Every time is the fastest of three
// runs, beside the most memory each command held resident. The run ends with one line per
// check in the form "[       OK ] Bench.Name (N ms)" or "[  FAILED  ] Bench.Name (N ms)".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "eventlog/tarvo_eventlog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    bool quick = false;
    long megabytes = 100;
    long followRecords = 300;
    long copies = 1;
    std::string markdown;
};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The most memory the last program run held resident, in megabytes.
double lastPeakMb = 0;

// Runs a program with its output to a file (or /dev/null) and waits for it; its exit status.
int Run(const std::vector<std::string>& arguments, const char* output) {
    std::vector<char*> argv;
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = -1;
    lastPeakMb = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        lastPeakMb = static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
    }
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fastest of three runs, in seconds; negative when a run failed. The output goes to a file:
// grep stops at its first match when it writes to /dev/null. *peakMb: the most memory any of
// the runs held resident.
double Fastest(const std::vector<std::string>& arguments, const std::string& output,
               double* peakMb) {
    double best = 1e30;
    *peakMb = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        if (Run(arguments, output.c_str()) != 0) {
            return -1;
        }
        best = std::min(best, Seconds(start));
        *peakMb = std::max(*peakMb, lastPeakMb);
    }
    return best;
}

// Appends the file's first bytes to itself until it holds copies times them.
bool Replicate(const std::string& path, long copies) {
    const uintmax_t once = fs::file_size(path);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::FILE* out = std::fopen(path.c_str(), "ab");
    bool ok = in != nullptr && out != nullptr;
    std::vector<char> buffer(1 << 20);
    for (long copy = 1; ok && copy < copies; ++copy) {
        std::rewind(in);
        for (uintmax_t left = once; ok && left > 0;) {
            const size_t want = static_cast<size_t>(std::min<uintmax_t>(left, buffer.size()));
            ok = std::fread(buffer.data(), 1, want, in) == want &&
                 std::fwrite(buffer.data(), 1, want, out) == want;
            left -= want;
        }
    }
    if (in != nullptr) {
        std::fclose(in);
    }
    if (out != nullptr) {
        ok = std::fclose(out) == 0 && ok;
    }
    return ok;
}

int LogOne(long n) {
    static const char* kTexts[] = {"Pump %ld started", "Valve %ld open", "Level high in tank %ld",
                                   "Pressure low at station %ld", "Motor %ld overload trip"};
    char first[64];
    char second[64];
    char third[64];
    std::snprintf(first, sizeof first, kTexts[n % 5], n % 97);
    std::snprintf(second, sizeof second, "Operator request from console %ld", n % 12);
    std::snprintf(third, sizeof third, "Acknowledged by shift %ld", n % 3);
    const char* texts[] = {first, second, third};
    const unsigned char data[] = {0x0a, 0xff, 0x03, 0x10, 0x00, 0x7f};
    const bool withData = n % 3 == 0;
    return TarvoEventLogTexts(static_cast<uint32_t>(n), 0, withData ? sizeof data : 0,
                              withData ? data : nullptr, 1 + static_cast<int32_t>(n % 3), texts);
}

std::string DayFileIn(const std::string& directory) {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".EVT") {
            return entry.path().string();
        }
    }
    return std::string();
}

// Follow latency: a follower prints each record as it lands; the time from each write to its
// line, in milliseconds.
std::vector<double> FollowDelays(const std::string& tool, const std::string& directory,
                                 long records, bool* complete) {
    int pipeEnds[2];
    *complete = false;
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> arguments = {tool, "show", "--follow", "--dir",    directory, "-n",
                                          "0",  "-o",   "json",     "--fields", "kind"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::vector<double> delays;
    if (!started) {
        close(pipeEnds[0]);
        return delays;
    }
    usleep(300000);  // the follower has read what is there
    // What the follower printed of the file as it was (its last record, once the file was quiet)
    // is not counted.
    for (pollfd ready{pipeEnds[0], POLLIN, 0}; poll(&ready, 1, 0) > 0;) {
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
    }
    long lines = 0;  // the lines printed since: one a record
    for (long n = 0; n < records; ++n) {
        const auto written = Clock::now();
        LogOne(n);
        bool seen = false;
        while (!seen && Seconds(written) < 5) {
            pollfd ready{pipeEnds[0], POLLIN, 0};
            if (poll(&ready, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                lines += std::count(buffer, buffer + got, '\n');
            }
            seen = lines > n;  // this record's own line
        }
        if (!seen) {
            break;
        }
        delays.push_back(Seconds(written) * 1000);
        usleep(2000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipeEnds[0]);
    *complete = static_cast<long>(delays.size()) == records;
    return delays;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void Check(bool ok, const char* name, double seconds, int* failures) {
    std::printf("[ %s ] Bench.%s (%d ms)\n", ok ? "      OK" : " FAILED ", name,
                static_cast<int>(seconds * 1000));
    if (!ok) {
        ++*failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.quick = true;
            options.megabytes = 5;
            options.followRecords = 50;
        } else if (arg == "--megabytes" && i + 1 < argc) {
            options.megabytes = std::atol(argv[++i]);
        } else if (arg == "--copies" && i + 1 < argc) {
            options.copies = std::max(1L, std::atol(argv[++i]));
        } else if (arg == "--follow-records" && i + 1 < argc) {
            options.followRecords = std::atol(argv[++i]);
        } else if (arg == "--markdown" && i + 1 < argc) {
            options.markdown = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: tarvo_reader_bench [--quick] [--megabytes N] [--copies K] "
                         "[--follow-records N] [--markdown FILE]\n");
            return 2;
        }
    }
    const std::string tool = (fs::path(argv[0]).parent_path() / "tarvo-eventlog").string();
    const std::string directory =
        (fs::temp_directory_path() / ("tarvo-reader-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(directory);
    setenv("TARVO_ALMPATH", directory.c_str(), 1);
    setenv("TARVO_SITE_CONFIG", (fs::path(directory) / "no-site.conf").c_str(), 1);
    int failures = 0;

    // The day's file, written through the library.
    const auto writing = Clock::now();
    const uintmax_t wanted = static_cast<uintmax_t>(options.megabytes) * 1024 * 1024;
    long records = 0;
    std::string path;
    while (true) {
        for (int i = 0; i < 10000; ++i) {
            LogOne(records++);
        }
        if (path.empty()) {
            path = DayFileIn(directory);
        }
        if (path.empty() || fs::file_size(path) >= wanted) {
            break;
        }
    }
    if (!path.empty() && options.copies > 1) {
        Check(Replicate(path, options.copies), "ReaderDayFileReplicated", Seconds(writing),
              &failures);
        records *= options.copies;
    }
    const double size = path.empty() ? 0 : static_cast<double>(fs::file_size(path));
    const double megabytes = size / (1024 * 1024);
    std::printf("== a day's file of %.1f MB, %ld records, written in %.1f s: %s\n", megabytes,
                records, Seconds(writing), path.c_str());
    Check(!path.empty(), "ReaderDayFileWritten", Seconds(writing), &failures);

    const std::string sink = (fs::path(directory) / "output").string();
    double catMb = 0, grepMb = 0, jsonMb = 0, textMb = 0, rawMb = 0, htmlMb = 0, reportMb = 0;
    double lastMb = 0, reverseMb = 0;
    const double cat = Fastest({"cat", path}, "/dev/null", &catMb);
    const double grep = Fastest({"grep", "-c", "-F", "] ", path}, sink, &grepMb);
    const double json = Fastest({tool, "show", "-o", "json", path}, "/dev/null", &jsonMb);
    const double text = Fastest({tool, "show", path}, "/dev/null", &textMb);
    const double raw = Fastest({tool, "show", "-o", "raw", path}, "/dev/null", &rawMb);
    const double last =
        Fastest({tool, "show", "-o", "json", "-n", "2", path}, "/dev/null", &lastMb);
    const double reverse = Fastest({tool, "show", "-r", "-n", "10", path}, "/dev/null", &reverseMb);
    // The report's page and its JSON over the same file; the page's size.
    const std::string page = (fs::path(directory) / "report.html").string();
    const double reportHtml = Fastest({tool, "report", "--html", page, path}, "/dev/null", &htmlMb);
    const double reportJson = Fastest({tool, "report", "-o", "json", path}, "/dev/null", &reportMb);
    const double pageKb = fs::exists(page) ? static_cast<double>(fs::file_size(page)) / 1024 : 0;
    // Every record is read back: the JSON lines count them.
    const std::string lines = (fs::path(directory) / "lines.json").string();
    Run({tool, "show", "-o", "json", "--fields", "kind", path}, lines.c_str());
    long recordLines = 0;
    if (std::FILE* in = std::fopen(lines.c_str(), "rb")) {
        char line[64];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            recordLines += std::strstr(line, "\"record\"") != nullptr ? 1 : 0;
        }
        std::fclose(in);
    }
    // The follower watches a directory of its own, whose day's file it has read at once.
    const std::string followed = (fs::path(directory) / "followed").string();
    fs::create_directories(followed);
    setenv("TARVO_ALMPATH", followed.c_str(), 1);
    bool followComplete = false;
    const std::vector<double> delays =
        FollowDelays(tool, followed, options.followRecords, &followComplete);
    const double median = Percentile(delays, 0.5);
    const double p99 = Percentile(delays, 0.99);

    char table[4096];
    std::snprintf(
        table, sizeof table,
        "| Reading a day's file of %.1f MB (%ld records) | Time | MB/s | Ratio to cat | Peak "
        "resident |\n"
        "|---|---|---|---|---|\n"
        "| `cat FILE > /dev/null` | %.3f s | %.0f | 1.00 | %.1f MB |\n"
        "| `grep -c -F \"] \" FILE` | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "| `show -o raw` | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "| `show` (text) | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "| `show -o json` | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "| `show -o json -n 2` | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "| `show -r -n 10` | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "| `report --html` | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "| `report -o json` | %.3f s | %.0f | %.2f | %.1f MB |\n"
        "\n"
        "The report's page: %.0f KB; its time %.2f x that of `show -o json`.\n\n"
        "`show --follow`: %zu records, from the write to the line: median %.1f ms, "
        "99th percentile %.1f ms.\n",
        megabytes, records, cat, megabytes / cat, catMb, grep, megabytes / grep, grep / cat, grepMb,
        raw, megabytes / raw, raw / cat, rawMb, text, megabytes / text, text / cat, textMb, json,
        megabytes / json, json / cat, jsonMb, last, megabytes / last, last / cat, lastMb, reverse,
        megabytes / reverse, reverse / cat, reverseMb, reportHtml, megabytes / reportHtml,
        reportHtml / cat, htmlMb, reportJson, megabytes / reportJson, reportJson / cat, reportMb,
        pageKb, reportHtml / json, delays.size(), median, p99);
    std::printf("%s", table);
    if (!options.markdown.empty()) {
        if (std::FILE* out = std::fopen(options.markdown.c_str(), "wb")) {
            std::fputs(table, out);
            std::fclose(out);
        }
    }
    Check(cat > 0 && grep > 0 && json > 0 && text > 0 && raw > 0 && last > 0 && reverse > 0 &&
              reportHtml > 0 && reportJson > 0,
          "ReaderCommandsRan", json, &failures);
    Check(recordLines == records, "ReaderEveryRecordReadBack", json, &failures);
    Check(followComplete, "ReaderFollowShowsEveryRecord", median / 1000, &failures);
    if (!options.quick) {
        Check(megabytes / json >= 50, "ReaderJsonAtLeast50MBPerSecond", json, &failures);
        const double most = std::max({jsonMb, textMb, rawMb, lastMb, reverseMb, htmlMb, reportMb});
        Check(most < 64, "ReaderAtMost64MBResident", json, &failures);
        Check(reportHtml <= 2 * json && reportJson <= 2 * json, "ReportAtMostTwiceShowJson",
              reportHtml, &failures);
        Check(pageKb > 0 && pageKb <= 1024, "ReportPageAtMost1MB", reportHtml, &failures);
        Check(median >= 0 && median < 100, "ReaderFollowMedianUnder100ms", median / 1000,
              &failures);
    }
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    return failures == 0 ? 0 : 1;
}
