// Loading and unloading again and again, as a host that loads the library for a while does:
// every unload gives back the descriptors the library opened. A process that ends unloads the
// library while its other threads may still be logging: what such a thread still uses is given
// back only once it is done with it, and nothing is opened anew after the unload.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/find.h"
#include "logfiles/purge.h"
#include "os/change_watch.h"
#include "os/os.h"
#include "os/seams.h"
#include "tests/support/library_load.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::ScopedEnv;
using testutil::TempDir;

// Everything the day's files of a directory hold.
std::string DayFiles(const std::string& directory) {
    std::string days;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".EVT") {
            days += testutil::ReadFile(entry.path().string());
        }
    }
    return days;
}

bool Unchanged(const std::string& path, OsFileMark mark) {
    return OsFileUnchangedSince(path.c_str(), &mark) != 0;
}

// The shared library, loaded and unloaded eleven times; each time a thread of its own opens the
// event queue, logs a record and closes the queue, and ends before the unload. Every record
// lands, and after the first round, which may leave what this process keeps anyway (the
// journal's socket), the process holds as many descriptors (handles) after each round as
// before.
TEST(Reload, RepeatedLoadAndUnloadKeepsNoDescriptors) {
    testutil::PatientMutexWaits patient;  // each record's pass is made at it
    const std::string library = testutil::SharedLibraryPath();
    TempDir alarms;
    ScopedEnv alarmPath("TARVO_ALMPATH", alarms.path().c_str());
    std::vector<int> results;
    auto round = [&](int number) {
        testutil::LeakCheckPause keptForGood;
        void* loaded = testutil::LoadSharedLibrary(library);
        ASSERT_NE(nullptr, loaded) << library;
        auto open = reinterpret_cast<decltype(&TarvoEventLogOpen)>(
            testutil::SharedLibraryOperation(loaded, "TarvoEventLogOpen"));
        auto log = reinterpret_cast<decltype(&TarvoEventLog)>(
            testutil::SharedLibraryOperation(loaded, "TarvoEventLog"));
        auto close = reinterpret_cast<decltype(&TarvoEventLogClose)>(
            testutil::SharedLibraryOperation(loaded, "TarvoEventLogClose"));
        ASSERT_TRUE(open != nullptr && log != nullptr && close != nullptr);
        const std::string text = "round " + std::to_string(number) + ".";
        int result = -2;
        std::thread([&] {
            testutil::LeakCheckPause keptForGood;
            open();
            result = log(1, 1, 0, nullptr, text.c_str(), static_cast<const char*>(nullptr));
            close();
        }).join();
        results.push_back(result);
        ASSERT_TRUE(testutil::UnloadSharedLibrary(loaded, library)) << "the library stays loaded";
    };
    round(0);
    const int before = testutil::CountOpenDescriptors();
    for (int number = 1; number <= 10; ++number) {
        round(number);
        if (HasFatalFailure()) {
            return;
        }
    }
    if (before >= 0) {  // where the system counts them
        EXPECT_EQ(before, testutil::CountOpenDescriptors());
    }
    const std::string days = DayFiles(alarms.path());
    std::string missing;
    for (int number = 0; number <= 10; ++number) {
        EXPECT_EQ(TARVO_EVENTLOG_WRITTEN, results[static_cast<size_t>(number)]) << number;
        if (days.find("round " + std::to_string(number) + ".") == std::string::npos) {
            missing += " " + std::to_string(number);
        }
    }
    EXPECT_EQ("", missing) << "the records of these rounds are missing:\n" << days;
}

// ---- An unload while a thread is in the middle of its record (a process that ends) --------

std::atomic<bool> inPass{false};
std::atomic<bool> unloadDone{false};
std::vector<std::string> consoleReports;
FindFirstFn realFindFirst = nullptr;

// The first lookup of the pass waits there, with the stamp open, until the unload has run.
OsHandle FindFirstWaitingForTheUnload(const char* pattern, OsFindMatch* match) {
    if (!inPass.exchange(true)) {
        while (!unloadDone.load()) {
            testutil::SleepMs(1);
        }
    }
    return realFindFirst(pattern, match);
}
int RecordingPuts(const char* text) {
    consoleReports.push_back(text);
    return 0;
}
int NoKey() {
    return -1;
}

// The unload runs while another thread holds the machine-wide mutex in the middle of a purge
// pass, the stamp's kept descriptor lent to it: the unload leaves that descriptor open, and
// files opened just after it take the numbers it gave back, none of which the pass may still
// write through when it writes the stamp at its end. Once the record is done, the process holds no
// descriptor of the stamp and no more descriptors than after an unload with nobody logging.
TEST(Reload, UnloadWhileAThreadIsInItsRecordLeavesItsDescriptorsToIt) {
    testutil::PatientMutexWaits patient;  // each record's pass is made at it
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "Windows ends a process's other threads before it unloads the library";
    }
    TempDir alarms;
    TempDir strangers;
    ScopedEnv alarmPath("TARVO_ALMPATH", alarms.path().c_str());
    const std::string stamp = alarms.File("EvtStamp.del");
    testutil::SteeredClock clock;
    clock.Set(2024, 3, 5);
    // The first record makes the stamp, every later one keeps its descriptor for the next.
    ASSERT_EQ(TARVO_EVENTLOG_WRITTEN, TarvoEventLog(7, 1, 0, nullptr, "first", nullptr));
    ASSERT_EQ(TARVO_EVENTLOG_WRITTEN, TarvoEventLog(7, 1, 0, nullptr, "second", nullptr));
    EXPECT_EQ(1, testutil::CountDescriptorsOn(stamp)) << "the stamp's descriptor is kept";
    ProcessDetach();
    const int detached = testutil::CountOpenDescriptors();
    EXPECT_EQ(0, testutil::CountDescriptorsOn(stamp)) << "an unload gives it back";
    ASSERT_NE(0, ProcessAttach());
    ASSERT_EQ(TARVO_EVENTLOG_WRITTEN, TarvoEventLog(7, 1, 0, nullptr, "third", nullptr));

    // A day later: the pass writes the stamp anew, through the descriptor lent to it.
    clock.Set(2024, 3, 6);
    const std::string stampBefore = testutil::ReadFile(stamp);
    inPass = false;
    unloadDone = false;
    consoleReports.clear();
    SeamSetFindFirst(nullptr);
    realFindFirst = SeamSetFindFirst(FindFirstWaitingForTheUnload);
    SeamSetConsolePuts(RecordingPuts);
    SeamSetConsoleGetch(NoKey);
    SeamSetConsoleInForeground([] { return 1; });
    ForgetCleanupReportsShown();
    int result = -2;
    std::thread logger(
        [&] { result = TarvoEventLog(7, 1, 0, nullptr, "written across the unload", nullptr); });
    while (!inPass.load()) {
        testutil::SleepMs(1);
    }
    ProcessDetach();
    const int stampDuringPass = testutil::CountDescriptorsOn(stamp);
    std::vector<std::FILE*> opened;
    for (int i = 0; i < 8; ++i) {
        opened.push_back(std::fopen(strangers.File("stranger" + std::to_string(i)).c_str(), "w"));
    }
    unloadDone = true;
    logger.join();
    SeamSetFindFirst(nullptr);
    SeamSetConsolePuts(nullptr);
    SeamSetConsoleGetch(nullptr);
    SeamSetConsoleInForeground(nullptr);
    for (std::FILE* file : opened) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    const int stampAfterwards = testutil::CountDescriptorsOn(stamp);
    const int afterwards = testutil::CountOpenDescriptors();
    const bool reattached = ProcessAttach() != 0;

    EXPECT_EQ(TARVO_EVENTLOG_WRITTEN, result);
    EXPECT_EQ(1, stampDuringPass) << "the unload closed the descriptor that the pass uses";
    EXPECT_EQ(std::vector<std::string>{}, consoleReports) << "the pass failed on its stamp";
    for (int i = 0; i < 8; ++i) {
        const std::string stranger = strangers.File("stranger" + std::to_string(i));
        EXPECT_TRUE(opened[static_cast<size_t>(i)] != nullptr && fs::file_size(stranger) == 0)
            << "the pass wrote into a file opened after the unload: " << stranger;
    }
    const std::string stampAfter = testutil::ReadFile(stamp);
    EXPECT_TRUE(stampAfter.size() == 8 && stampAfter != stampBefore)
        << "the pass's stamp did not land in the stamp's file";
    EXPECT_NE(std::string::npos, DayFiles(alarms.path()).find("written across the unload"));
    EXPECT_EQ(0, stampAfterwards) << "the pass kept the stamp's descriptor after the unload";
    EXPECT_EQ(detached, afterwards) << "the last user gave back what the unload left to it";
    EXPECT_TRUE(reattached);
}

// After the unload nothing is watched: a mark taken before it is judged by the file's stamp,
// so that a change made after it is seen, and a mark taken after it is not trusted at once.
// The next load watches again.
TEST(Reload, MarksAfterTheUnloadAreJudgedByTheirStamps) {
    testutil::PatientMutexWaits patient;  // each record's pass is made at it
    TempDir dir;
    const std::string path = dir.File("ALARM.INI");
    testutil::WriteFile(path, "[FILE]\nfile_live_days=7\n");
    if (!Unchanged(path, OsMarkFile(path.c_str()))) {
        GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
    }
    const OsFileMark before = OsMarkFile(path.c_str());
    ProcessDetach();
    testutil::WriteFile(path, "[FILE]\nfile_live_days=8\n");
    const bool changeSeen = !Unchanged(path, before);
    const bool trustedAfterUnload = Unchanged(path, OsMarkFile(path.c_str()));
    const bool loaded = ProcessAttach() != 0;
    const bool trustedAfterLoad = Unchanged(path, OsMarkFile(path.c_str()));
    EXPECT_TRUE(changeSeen) << "a mark of the closed watch was trusted";
    EXPECT_FALSE(trustedAfterUnload) << "the unloaded library watched anew";
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(trustedAfterLoad) << "the next load watches again";
}

}  // namespace
