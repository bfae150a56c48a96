// A host that loads the Windows DLL for a while and frees it again, over and over: every free
// gives back every kernel handle that the load and the records made. The DLL carries its own
// copy of the C++ runtime, whose thread library keeps bookkeeping of each thread that meets one
// of its primitives (a thread handle and an event; semaphores for thread-local data; an event
// for a mutex two threads met at) that only the thread's end or the primitive's destruction
// frees; after the free, that copy of the runtime sees neither.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/tarvo_eventlog.h"
#include "os/os.h"
#include "tests/support/library_load.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedEnv;
using testutil::TempDir;

// How many records of the text the day's files of the directory hold.
long RecordsOf(const std::string& directory, const std::string& text) {
    long found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() != ".EVT") {
            continue;
        }
        const std::string days = testutil::ReadFile(entry.path().string());
        for (size_t at = days.find(text); at != std::string::npos; at = days.find(text, at + 1)) {
            ++found;
        }
    }
    return found;
}

struct Case {
    const char* what;
    int threads;  // 0: the records are logged on the calling thread
    int records;  // on each thread
};

// Loads the DLL, logs the case's records and frees the DLL again. Gives how many records were
// written, or -1 when the DLL could not be loaded or stays loaded.
int LogThroughFreshDll(const std::string& library, const Case& c, const std::string& text) {
    void* loaded = testutil::LoadSharedLibrary(library);
    if (loaded == nullptr) {
        return -1;
    }
    auto log = reinterpret_cast<decltype(&TarvoEventLog)>(
        testutil::SharedLibraryOperation(loaded, "TarvoEventLog"));
    std::atomic<int> written{0};
    auto logRecords = [&] {
        for (int i = 0; log != nullptr && i < c.records; ++i) {
            if (log(1, 1, 0, nullptr, text.c_str(), static_cast<const char*>(nullptr)) ==
                TARVO_EVENTLOG_WRITTEN) {
                ++written;
            }
        }
    };
    if (c.threads == 0) {
        logRecords();
    } else {
        std::vector<std::thread> threads;
        for (int i = 0; i < c.threads; ++i) {
            threads.emplace_back(logRecords);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    return testutil::UnloadSharedLibrary(loaded, library) ? written.load() : -1;
}

// 25 rounds of load, records and free: with no record, with one record on this thread, and
// with four threads logging at once (they meet at the library's locks). After a first round,
// which may leave what the process keeps once anyway, the rounds leave no handle behind.
TEST(DllCycles, LoadLogAndFreeLeaveNoHandleBehind) {
    if (OsNativePathStyle() != PathStyle::kWindows) {
        GTEST_SKIP() << "the DLL and its handles are Windows's";
    }
    constexpr int kRounds = 25;
    constexpr int kOnceKept = 2;
    const std::string library = testutil::SharedLibraryPath();
    TempDir alarms;
    ScopedEnv alarmPath("TARVO_ALMPATH", alarms.path().c_str());
    ScopedEnv locPath("TARVO_LOCPATH", nullptr);
    const Case cases[] = {
        {"no record", 0, 0},
        {"one record", 0, 1},
        {"four threads at once", 4, 5},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("logged through a fresh DLL: ") + c.what + ".";
        const int eachRound = (c.threads == 0 ? 1 : c.threads) * c.records;
        ASSERT_EQ(eachRound, LogThroughFreshDll(library, c, text)) << c.what << ": " << library;
        const int before = testutil::CountHandlesByProbe();
        ASSERT_GT(before, 0);
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_EQ(eachRound, LogThroughFreshDll(library, c, text))
                << c.what << ", round " << round;
        }
        const int after = testutil::CountHandlesByProbe();
        // What a round leaves shows 25 times over. Threads that meet at a lock for the first
        // time in a later round may still make a handle that the process keeps once (the
        // system's own wait objects): at most a few are no leak.
        EXPECT_LE(after - before, kOnceKept)
            << c.what << ": " << (after - before) << " handles more after " << kRounds << " rounds";
        EXPECT_EQ(static_cast<long>(eachRound) * (kRounds + 1), RecordsOf(alarms.path(), text))
            << c.what;
    }
}

}  // namespace
