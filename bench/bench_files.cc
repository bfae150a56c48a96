/*
 * Makes temporary directories, fills them with empty files whose names carry the age, and reads
 * sizes and matches back from files. Dated names come from DatedName, which reads the clock anew
 * on each call, so no state is kept between calls. Failures show as an empty string, false, zero
 * or a lower count, except in RemoveTree, which reports nothing.
 */
#include "bench/bench_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/timerec.h"

using namespace tarvo;

namespace bench {

namespace {

constexpr int32_t kDay = 86400;

// The local date moved by the given number of days, as YYMMDD.
std::string DatedName(int daysBack) {
    TimeRecord date{};
    CaptureTime(&date);
    CaptureDate(&date);
    // The product must fit 32 bits; the furthest day asked for here, 396 back, gives 34,214,400
    // seconds.
    AddSeconds(&date, -daysBack * kDay);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", date.year % 100, date.month, date.day);
    return text;
}

bool Touch(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

}  // namespace

std::string MakeTempDir(const char* prefix) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        return "";
    }
    // A name nobody made before: create_directory makes it only when it was not there.
    std::random_device random;
    // A name already taken and a failed creation both give false, so either leads to another
    // random name, up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%08x", prefix, static_cast<unsigned>(random()));
        const std::filesystem::path path = base / name;
        if (std::filesystem::create_directory(path, error)) {
            return path.string();
        }
    }
    return "";
}

void RemoveTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// An empty file gives 0 as well, so 0 alone does not tell it from a missing one.
size_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<size_t>(size);
}

bool AddUnexpiredAlarmFiles(const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
        char name[64];
        // Even i step the day back by one and wrap after 30: i = 58 gives 29 days, i = 60 gives
        // today again. The index in the name keeps such files apart.
        if (i % 2 == 0) {
            // Dated within the retention period: today back to 29 days ago.
            std::snprintf(name, sizeof name, "%s_%05d.ALM", DatedName(i / 2 % 30).c_str(), i);
        } else {
            std::snprintf(name, sizeof name, "PLANT%05d.A%02d", i, i % 100);
        }
        if (!Touch(dir + "/" + name)) {
            return false;
        }
    }
    return true;
}

int AddExpiredYear(const std::string& dir, int perDay) {
    static const char* const kTails[] = {".ALM", "B.ABC", "_1.A", "X.ALARM"};
    int made = 0;
    // Runs from 32 to 396 days back. With perDay at 4 or more, the four tails give at most 1460
    // files; one that cannot be opened is left out of the count.
    for (int back = 32; back < 32 + 365; ++back) {
        std::string date = DatedName(back);
        for (int k = 0; k < perDay && k < 4; ++k) {
            if (Touch(dir + "/" + date + kTails[k])) {
                ++made;
            }
        }
    }
    return made;
}

std::string TodaysFileName() {
    return DatedName(0) + ".EVT";
}

size_t CountInFile(const std::string& path, size_t offset, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    size_t count = 0;
    // Goes on behind each whole match, so "aa" counts twice in "aaaa"; needle must not be empty,
    // or the search would not advance. An offset past the end gives 0.
    for (size_t at = text.find(needle, offset); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace bench
