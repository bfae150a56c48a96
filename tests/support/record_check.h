// Reads back the records that writers logged as "PREFIX-T<thread>-<n>" from the day's files
// of an alarm directory, and checks that each appears exactly once, whole, in its thread's
// order.
#pragma once

#include <string>

namespace testutil {

struct RecordCheck {
    long records = 0;     // records found
    long malformed = 0;   // pieces of the files that are not one whole record
    long duplicates = 0;  // records found more than once
    long outOfOrder = 0;  // records before an earlier one of the same thread
    std::string firstProblem;
};

// Expects writers×threads×records records; writer w's prefix is PREFIX + w.
RecordCheck CheckRecords(const std::string& alarmDirectory, const std::string& prefix, int writers,
                         int threads, int records);

// Waits until all writers×threads×records records are in the files or timeoutMs has passed:
// the milliseconds it took, or -1.
long WaitForRecords(const std::string& alarmDirectory, const std::string& prefix, int writers,
                    int threads, int records, long timeoutMs);

}  // namespace testutil
