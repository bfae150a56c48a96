/*
 * Parses the day files of an alarm directory and holds each record against the next number its
 * writer and thread should have reached. CheckRecords does one full pass and tallies what it
 * finds, keeping the text of the first problem only. WaitForRecords repeats that pass until the
 * count is reached or the time is up. Records missing from the end of a thread's run leave no gap
 * to notice, so they show only as a records count that is too low.
 */
#include "tests/support/record_check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "tests/support/test_util.h"

namespace testutil {

RecordCheck CheckRecords(const std::string& alarmDirectory, const std::string& prefix, int writers,
                         int threads, int records) {
    RecordCheck check;
    // next[w][t]: the number the next record of writer w, thread t must carry.
    std::vector<std::vector<int>> next(static_cast<size_t>(writers),
                                       std::vector<int>(static_cast<size_t>(threads), 0));
    auto problem = [&check](const std::string& what) {
        if (check.firstProblem.empty()) {
            check.firstProblem = what;
        }
    };
    // The day's files in the order of their days: a thread's records of a later day follow.
    std::vector<std::string> days;
    for (const auto& entry : std::filesystem::directory_iterator(alarmDirectory)) {
        if (entry.path().extension() == ".EVT") {
            days.push_back(entry.path().string());
        }
    }
    std::sort(days.begin(), days.end());
    for (const std::string& day : days) {
        std::string content = ReadFile(day);
        size_t position = 0;
        while (position < content.size()) {
            // A record: date, time, "[program] ", its one text, an empty line.
            size_t end = content.find("\r\n\r\n", position);
            // With no terminator left, nothing further in this file can be split into records, so
            // the rest counts as one malformed piece.
            if (end == std::string::npos) {
                check.malformed++;
                problem("unterminated: " + content.substr(position, 80));
                break;
            }
            std::string record = content.substr(position, end - position);
            position = end + 4;
            size_t bracket = record.find("] ");
            // The prefix must follow "] " directly. When either is missing, the tests below stop
            // before sscanf is given a position that does not exist.
            size_t mark = record.find(prefix, bracket == std::string::npos ? 0 : bracket);
            int w = -1, t = -1, n = -1;
            if (bracket == std::string::npos || mark != bracket + 2 ||
                std::sscanf(record.c_str() + mark + prefix.size(), "%d-T%d-%d", &w, &t, &n) != 3 ||
                w < 0 || w >= writers || t < 0 || t >= threads || n < 0 || n >= records ||
                record.find("\r\n") != std::string::npos ||
                record.substr(mark) != prefix + std::to_string(w) + "-T" + std::to_string(t) + "-" +
                                           std::to_string(n)) {
                check.malformed++;
                problem("malformed: " + record.substr(0, 120));
                continue;
            }
            check.records++;
            // A reference, so the assignments below move the thread's counter on. The numbers 0,
            // 1, 1, 3 give four records, one duplicate and one out of order, and leave 4 expected.
            int& expected = next[static_cast<size_t>(w)][static_cast<size_t>(t)];
            if (n < expected) {
                check.duplicates++;
                problem("again: " + record);
            } else if (n > expected) {
                check.outOfOrder++;
                problem("out of order: " + record);
                // Going on from the number found makes one gap count once, not again for every
                // later record.
                expected = n + 1;
            } else {
                expected = n + 1;
            }
        }
    }
    return check;
}

long WaitForRecords(const std::string& alarmDirectory, const std::string& prefix, int writers,
                    int threads, int records, long timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    // Widened before multiplying, so the product is formed in long.
    const long expected = static_cast<long>(writers) * threads * records;
    for (;;) {
        const long elapsed =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
        // Every round reads all the files afresh and uses only the count. A record caught half
        // written is malformed in this round and can be whole in the next.
        if (CheckRecords(alarmDirectory, prefix, writers, threads, records).records >= expected) {
            return elapsed;
        }
        // Tested after the check, so even a timeout of 0 gets one full look at the files.
        if (elapsed > timeoutMs) {
            return -1;
        }
        SleepMs(20);
    }
}

}  // namespace testutil
