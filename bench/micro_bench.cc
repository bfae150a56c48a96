// The parts of a record's way that do no I/O of their own, one at a time: record composition
// (beside its floor, the same text written straight into a buffer), a record's settings, the
// date and time texts, path composition, the purge pattern, the configuration-file lookup
// and a lookup in a directory of 10,000 alarm files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_files.h"
#include "eventlog/logger_state.h"
#include "eventlog/record.h"
#include "logfiles/daily_file.h"
#include "logfiles/find.h"
#include "logfiles/purge.h"
#include "logfiles/retention.h"
#include "os/os.h"
#include "services/services.h"
#include "support/localetext.h"
#include "support/path.h"
#include "support/timerec.h"

using namespace tarvo;

namespace {

std::string g_dir;  // a temporary directory with ALARM.INI and 10,000 alarm files
std::string g_iniPath;

void BM_ComposeRecordOneText(benchmark::State& state) {
    EnsureFirstCallDone();
    const char* texts[1] = {"Pump 3 started"};
    char record[kRecordSize];
    for (auto _ : state) {
        ComposeRecord(record, texts, 1, 0, nullptr);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_ComposeRecordOneText);

void BM_ComposeRecordTwoTextsAndData(benchmark::State& state) {
    EnsureFirstCallDone();
    const char* texts[2] = {"Pump 3 started", "Operator request"};
    const unsigned char data[8] = {10, 255, 0, 9, 1, 2, 3, 4};
    char record[kRecordSize];
    for (auto _ : state) {
        ComposeRecord(record, texts, 2, sizeof data, data);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_ComposeRecordTwoTextsAndData);

// The same record composed within a record's scope whose settings were checked already: the
// composition alone, without the record's one check of the settings.
void BM_ComposeRecordTwoTextsAndDataChecked(benchmark::State& state) {
    EnsureFirstCallDone();
    const char* texts[2] = {"Pump 3 started", "Operator request"};
    const unsigned char data[8] = {10, 255, 0, 9, 1, 2, 3, 4};
    char record[kRecordSize];
    SettingsScope settings;
    ConfigTableGet("ALMPATH");
    for (auto _ : state) {
        ComposeRecord(record, texts, 2, sizeof data, data);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_ComposeRecordTwoTextsAndDataChecked);

// The floor of that composition: the same text (date, time, bracket, two texts, 8 data bytes)
// written straight into a stack buffer, with no locale, no code page and no settings.
void ComposeFloorText(const TimeRecord& now, char* record) {
    static const char* const kTexts[2] = {"Pump 3 started", "Operator request"};
    static const unsigned char kData[8] = {10, 255, 0, 9, 1, 2, 3, 4};
    char* out = record;
    auto two = [&out](int value, char after) {
        *out++ = static_cast<char>('0' + value / 10);
        *out++ = static_cast<char>('0' + value % 10);
        *out++ = after;
    };
    auto copy = [&out](const char* text) {
        const size_t length = std::strlen(text);
        std::memcpy(out, text, length);
        out += length;
    };
    two(now.day, '.');
    two(now.month, '.');
    two(now.year % 100, ' ');
    two(now.hour, ':');
    two(now.minute, ':');
    two(now.second, ' ');
    *out++ = '[';
    copy(loggerState.moduleName);
    copy("] ");
    for (const char* text : kTexts) {
        copy(text);
        copy("\r\n");
    }
    copy("\r\n[DATA (Intel byte order): ");
    for (unsigned char byte : kData) {
        *out++ = '0';
        *out++ = 'x';
        if (byte >= 16) {
            *out++ = "0123456789ABCDEF"[byte >> 4];
        }
        *out++ = "0123456789ABCDEF"[byte & 15];
        *out++ = ' ';
    }
    copy("]\r\n\r\n");
    *out = '\0';
}

// The floor from a time read once before.
void BM_ComposeFloor(benchmark::State& state) {
    EnsureFirstCallDone();
    TimeRecord now{};
    CaptureNow(&now);
    char record[kRecordSize];
    for (auto _ : state) {
        ComposeFloorText(now, record);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_ComposeFloor);

// The floor with one reading of the local clock per record, as a record needs.
void BM_ComposeFloorWithClock(benchmark::State& state) {
    EnsureFirstCallDone();
    char record[kRecordSize];
    for (auto _ : state) {
        TimeRecord now{};
        CaptureNow(&now);
        ComposeFloorText(now, record);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_ComposeFloorWithClock);

// A record's one check of the settings (the environment walked once, the site file's mark
// looked at once) with the lookups of a record: terminal services, the alarm directory, the
// retention's directory.
void BM_SettingsOfARecord(benchmark::State& state) {
    for (auto _ : state) {
        SettingsScope settings;
        benchmark::DoNotOptimize(IsTerminalServer());
        benchmark::DoNotOptimize(ConfigTableGet("ALMPATH"));
        benchmark::DoNotOptimize(ConfigTableGet("LOCPATH"));
    }
}
BENCHMARK(BM_SettingsOfARecord);

// A record cut at 199 bytes: a long text and 64 data bytes.
void BM_ComposeRecordCut(benchmark::State& state) {
    EnsureFirstCallDone();
    std::string longText(150, 'x');
    const char* texts[1] = {longText.c_str()};
    unsigned char data[64];
    for (int i = 0; i < 64; ++i) {
        data[i] = static_cast<unsigned char>(i * 4);
    }
    char record[kRecordSize];
    for (auto _ : state) {
        ComposeRecord(record, texts, 1, sizeof data, data);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_ComposeRecordCut);

void BM_CaptureDateTime(benchmark::State& state) {
    for (auto _ : state) {
        TimeRecord now{};
        CaptureTime(&now);
        CaptureDate(&now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_CaptureDateTime);

void BM_FormatDateAndTimeText(benchmark::State& state) {
    TimeRecord now{};
    CaptureTime(&now);
    CaptureDate(&now);
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    for (auto _ : state) {
        FormatDateText(&now, date);
        FormatTimeText(&now, time);
        benchmark::DoNotOptimize(date);
        benchmark::DoNotOptimize(time);
    }
}
BENCHMARK(BM_FormatDateAndTimeText);

void BM_ComposePath(benchmark::State& state) {
    char path[260];
    for (auto _ : state) {
        ComposePath(path, "/srv/plant/alm", "EvtStamp", ".del", 259);
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_ComposePath);

void BM_ComposeDatedPath(benchmark::State& state) {
    TimeRecord now{};
    CaptureTime(&now);
    CaptureDate(&now);
    char path[260];
    for (auto _ : state) {
        ComposeDatedPath(path, "/srv/plant/alm", "", "EVT", now, 260);
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_ComposeDatedPath);

void BM_BuildPurgePattern(benchmark::State& state) {
    TimeRecord date{};
    CaptureTime(&date);
    CaptureDate(&date);
    date.year = static_cast<int16_t>(date.year % 100);
    char pattern[260];
    for (auto _ : state) {
        BuildPurgePattern(0, 'A', "/srv/plant/alm", &date, pattern);
        benchmark::DoNotOptimize(pattern);
    }
}
BENCHMARK(BM_BuildPurgePattern);

void BM_StripBlanks(benchmark::State& state) {
    char line[100];
    for (auto _ : state) {
        std::strcpy(line, " file_live_days\t=  30 \n");
        StripBlanks(line);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_StripBlanks);

// The lookup of the retention setting in ALARM.INI, as every record makes it.
void BM_IniGetInt(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(IniGetInt("file_live_days", "FILE", 30, g_iniPath.c_str()));
    }
}
BENCHMARK(BM_IniGetInt);

// The usual lookup of a purge pass: the day pattern of the start date, which matches nothing,
// in a directory of 10,000 alarm files.
void BM_LookupInTenThousandFiles(benchmark::State& state) {
    FindRecord record{};
    SetFindRecord(&record);
    TimeRecord date{};
    CaptureTime(&date);
    CaptureDate(&date);
    date.year = static_cast<int16_t>(date.year % 100);
    AddSeconds(&date, -32 * 86400);
    char pattern[260];
    BuildPurgePattern(0, 'A', g_dir.c_str(), &date, pattern);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindFirstMatch(pattern));
        EndFindMatch();
    }
    SetFindRecord(nullptr);
}
BENCHMARK(BM_LookupInTenThousandFiles);

}  // namespace

int main(int argc, char** argv) {
    g_dir = bench::MakeTempDir("tarvo-micro");
    if (g_dir.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    g_iniPath = g_dir + "/ALARM.INI";
    bool ready = bench::WriteTextFile(g_iniPath,
                                      "; alarm settings\n[ALARM]\nbeep=1\n[FILE]\n"
                                      "file_live_days = 30\n") &&
                 bench::AddUnexpiredAlarmFiles(g_dir, 10000);
    if (!ready) {
        std::fprintf(stderr, "cannot set up %s\n", g_dir.c_str());
        bench::RemoveTree(g_dir);
        return 1;
    }
    // What was just written is trusted by the caches only once it is older than their window.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        status = 2;
    } else {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    bench::RemoveTree(g_dir);
    return status;
}
