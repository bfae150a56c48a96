// Eight processes log across a midnight while another process holds the machine-wide mutex for a
// while and, once it lets go, a pass deletes the 10,000 files that expired at midnight: every
// record lands whole in the file of the date in its text, each thread's records in their order,
// and the expired files are gone. Run under TSan, this also shows the record and a pass of one
// process free of data races.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/timerec.h"
#include "tests/support/record_check.h"
#include "tests/support/stamp_bytes.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::Child;

// The writers' clock (fault_writer midnight) reads 2024-03-05 23:59:59, then 2024-03-06
// 00:00:00. With the default retention a pass starts 32 days back: at 2024-02-02 before
// midnight, at 2024-02-03 after it.
constexpr char kExpiringDay[] = "240203";
constexpr char kDayBefore[] = "240305";
constexpr char kDayAfter[] = "240306";

long CountExpiring(const testutil::TempDir& dir) {
    long count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        count += entry.path().filename().string().compare(0, 6, kExpiringDay) == 0 ? 1 : 0;
    }
    return count;
}

// The records of a day's file whose date text is not the file's own.
long Misfiled(const std::string& content, const std::string& date) {
    long misfiled = 0;
    size_t position = 0;
    while (position < content.size()) {
        size_t end = content.find("\r\n\r\n", position);
        end = end == std::string::npos ? content.size() : end + 4;
        misfiled += content.compare(position, date.size(), date) == 0 ? 0 : 1;
        position = end;
    }
    return misfiled;
}

TEST(PurgeAtMidnight, WritersLoseNothingWhileAHolderAndAPassOfTenThousandFilesComeAndGo) {
    constexpr int kWriters = 8;
    constexpr int kThreads = 2;
    constexpr long kExpired = 10000;
    const int records = OsNativePathStyle() == PathStyle::kPosix ? 3000 : 300;
    const int switchAt = records / 3;
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    // The last pass began at 2024-02-02: before midnight a pass has nothing to do.
    testutil::WriteFile(dir.File("EvtStamp.del"), testutil::StampBytes(2, 2, 2024, 1));
    // Long names, which the system may give short aliases that several names share (wine's are
    // hashes): the pass removes each by its own name, and the kept file of the next day too
    // shares its first characters with the expired ones.
    for (long i = 0; i < kExpired; ++i) {
        testutil::WriteFile(dir.File(std::string(kExpiringDay) + "_" + std::to_string(i) + ".ALM"),
                            "");
    }
    testutil::WriteFile(dir.File("240204_KEPT.ALM"), "");

    const std::string marker = dir.File("held");
    Child holder = testutil::StartHelper("mutex_holder", {"EvntLogSem", marker, "hold"});
    ASSERT_TRUE(holder.running);
    if (!testutil::WaitForFile(marker, 20000)) {
        testutil::KillChild(holder);  // else it would hold the machine's mutex once it has it
        FAIL() << "the holder never took the mutex (another test run of the machine holds it)";
    }
    std::vector<Child> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(testutil::StartHelper(
            "fault_writer", {"midnight", "M" + std::to_string(w), std::to_string(kThreads),
                             std::to_string(records), std::to_string(switchAt)}));
        ASSERT_TRUE(writers.back().running);
    }
    // The holder lets go once records of the new day are written, while the writers go on.
    const auto start = std::chrono::steady_clock::now();
    while (!testutil::FileExists(dir.File(std::string(kDayAfter) + ".EVT")) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        testutil::SleepMs(5);
    }
    const bool newDayWhileHeld = testutil::FileExists(dir.File(std::string(kDayAfter) + ".EVT"));
    const long expiringWhileHeld = CountExpiring(dir);
    testutil::KillChild(holder);
    for (Child& writer : writers) {
        EXPECT_EQ(0, testutil::WaitChild(writer));
    }
    EXPECT_TRUE(newDayWhileHeld) << "records reach the file while the mutex is held";
    EXPECT_EQ(kExpired, expiringWhileHeld) << "no pass while the mutex was held";
    // A pass deletes at most 500 files, and one that a try found the mutex taken for (another
    // test run of the machine shares it) is made by a later record: one more after midnight,
    // until the files are gone.
    long lastRecords = 0;
    for (; lastRecords < 100 && CountExpiring(dir) > 0; ++lastRecords) {
        Child last = testutil::StartHelper("fault_writer", {"midnight", "Z", "1", "1", "0"});
        EXPECT_EQ(0, testutil::WaitChild(last));
    }
    EXPECT_EQ(0, CountExpiring(dir)) << "the files that expired at midnight are gone";
    EXPECT_TRUE(testutil::FileExists(dir.File("240204_KEPT.ALM")));

    const testutil::RecordCheck check =
        testutil::CheckRecords(dir.path(), "M", kWriters, kThreads, records);
    EXPECT_EQ(static_cast<long>(kWriters) * kThreads * records, check.records);
    EXPECT_EQ(lastRecords, check.malformed)
        << "none but those records is not a writer's: " << check.firstProblem;
    EXPECT_EQ(0, check.duplicates) << check.firstProblem;
    EXPECT_EQ(0, check.outOfOrder) << check.firstProblem;
    const std::string before = testutil::ReadFile(dir.File(std::string(kDayBefore) + ".EVT"));
    const std::string after = testutil::ReadFile(dir.File(std::string(kDayAfter) + ".EVT"));
    EXPECT_EQ(0, Misfiled(before, "2024-03-05 ")) << "each record in the file of its date";
    EXPECT_EQ(0, Misfiled(after, "2024-03-06 "));
}

}  // namespace
