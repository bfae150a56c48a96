// Loading and unloading: the event-log source, the machine-wide mutex and its name, and a
// load whose mutex cannot be made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/lock_stall.h"
#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/sequence_cache.h"
#include "os/change_watch.h"
#include "os/os.h"
#include "os/seams.h"
#include "services/services.h"
#include "tests/support/find_listings.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/mutex_access.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

std::vector<std::string> baseNames;
std::vector<std::string> objectNames;
std::vector<std::string> calls;
int terminalServices = 0;
int fakeSource = 0;

GlobalObjectNameFn realObjectName = nullptr;

int16_t RecordingObjectName(const char* baseName, char* out, int32_t size) {
    baseNames.push_back(baseName);
    const int16_t made = realObjectName(baseName, out, size);
    objectNames.push_back(out);
    return made;
}
// The mutex's name that PlantedObjectName gives whatever the base name.
char plantedName[260] = {};
int16_t PlantedObjectName(const char*, char* out, int32_t size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", plantedName);
    return 0;
}
int FakeTerminalServer() {
    return terminalServices;
}
OsHandle FailingMutex(const char* name) {
    calls.push_back(std::string("mutex ") + name);
    return nullptr;
}
OsHandle FakeRegister(const char* name) {
    calls.push_back(std::string("register ") + name);
    return &fakeSource;
}
OsHandle FailingRegister(const char* name) {
    calls.push_back(std::string("register ") + name);
    return nullptr;
}
void FakeDeregister(OsHandle source) {
    calls.push_back(source == &fakeSource ? "deregister" : "deregister unknown");
}

// Each test unloads the library's state, steers the services, loads again and restores the
// real load at the end.
class Lifetime : public ::testing::Test {
  protected:
    void SetUp() override {
        ProcessDetach();
        baseNames.clear();
        calls.clear();
        realObjectName = SeamSetGlobalObjectName(RecordingObjectName);
        SeamSetIsTerminalServer(FakeTerminalServer);
        SeamSetRegisterEventSource(FakeRegister);
        SeamSetDeregisterEventSource(FakeDeregister);
    }
    void TearDown() override {
        ProcessDetach();
        SeamSetGlobalObjectName(nullptr);
        SeamSetIsTerminalServer(nullptr);
        SeamSetRegisterEventSource(nullptr);
        SeamSetDeregisterEventSource(nullptr);
        SeamSetCreateNamedMutex(nullptr);
        ASSERT_NE(0, ProcessAttach());
    }
};

// The installation's mutex takes its base name from the terminal-services setting; where a
// record takes that mutex, the library's own mutex of the late records is made too, and the
// word that tells records whether a late one is under way. All land in the namespace that every
// session shares.
TEST_F(Lifetime, MutexNameFollowsTerminalServices) {
    const bool windows = OsNativePathStyle() == PathStyle::kWindows;
    const std::string global = windows ? "Global\\EvntLogSem" : "/EvntLogSem";
    const std::string lateGlobal = windows ? "Global\\EvntLogSemLateRecords" : "";
    struct Case {
        int terminal;
        const char* base;
    } cases[] = {{0, "EvntLogSem"}, {1, "Global\\EvntLogSem"}, {0x10000, "EvntLogSem"}};
    for (const Case& c : cases) {
        terminalServices = c.terminal;
        baseNames.clear();
        objectNames.clear();
        ASSERT_NE(0, ProcessAttach());
        std::vector<std::string> bases{c.base};
        std::vector<std::string> made{global};
        if (OsRecordNeedsMutex()) {
            bases.push_back("Global\\EvntLogSemLateRecords");
            made.push_back(lateGlobal);
            bases.push_back("Global\\EvntLogSemRecordWord");
            made.push_back("Global\\EvntLogSemRecordWord");
        }
        EXPECT_EQ(bases, baseNames) << "terminal services " << c.terminal;
        EXPECT_EQ(made, objectNames) << "terminal services " << c.terminal;
        EXPECT_NE(nullptr, loggerState.mutex);
        EXPECT_EQ(OsRecordNeedsMutex(), loggerState.lateRecordsMutex != nullptr);
        EXPECT_EQ(OsRecordNeedsMutex(), loggerState.recordWord.word != nullptr);
        EXPECT_EQ(1, LoggerIsAttached());
        ProcessDetach();
        EXPECT_EQ(nullptr, loggerState.mutex);
        EXPECT_EQ(nullptr, loggerState.lateRecordsMutex);
        EXPECT_EQ(nullptr, loggerState.recordWord.word);
    }
}

TEST_F(Lifetime, AttachRegistersSourceAndDetachReleasesIt) {
    ASSERT_NE(0, ProcessAttach());
    EXPECT_EQ(&fakeSource, loggerState.eventSource);
    ProcessDetach();
    EXPECT_EQ((std::vector<std::string>{"register Borwickdale LUM", "deregister"}), calls);
}

TEST_F(Lifetime, LoadWithoutEventSourceSucceedsAndDeregistersNothing) {
    SeamSetRegisterEventSource(FailingRegister);
    ASSERT_NE(0, ProcessAttach());
    EXPECT_EQ(nullptr, loggerState.eventSource);
    EXPECT_NE(nullptr, loggerState.mutex);
    ProcessDetach();
    EXPECT_EQ((std::vector<std::string>{"register Borwickdale LUM"}), calls);
    EXPECT_EQ(nullptr, loggerState.mutex);
}

TEST_F(Lifetime, LoadWhoseMutexCannotBeMadeFails) {
    SeamSetCreateNamedMutex(FailingMutex);
    EXPECT_EQ(100, CreateLogMutex());
    calls.clear();
    EXPECT_EQ(0, ProcessAttach());
    EXPECT_EQ(0, LoggerIsAttached());
    EXPECT_EQ(nullptr, loggerState.mutex);
    EXPECT_EQ(nullptr, loggerState.eventSource);
    char expected[260] = {};
    GlobalObjectName(LogMutexBaseName(), expected, 260);
    // The registered source is released again before the failure is reported.
    EXPECT_EQ((std::vector<std::string>{"register Borwickdale LUM",
                                        std::string("mutex ") + expected, "deregister"}),
              calls);
}

// A lock file that the mutex refuses fails the load as a mutex that cannot be made does: the
// process logs nothing, and the file that stood there keeps its mode.
TEST_F(Lifetime, LoadWhoseLockFileIsRefusedFailsAndChangesNothing) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "the Windows mutex is a kernel object without a file";
    }
    testutil::TempDir dir;
    testutil::ScopedEnv alarmPath("TARVO_ALMPATH", dir.path().c_str());
    ASSERT_EQ(0, GlobalObjectName(testutil::UniqueName("TarvoTestLoadLock").c_str(), plantedName,
                                  sizeof plantedName));
    SeamSetGlobalObjectName(PlantedObjectName);
    ASSERT_TRUE(testutil::PlantAtLockFile(plantedName, "hard-link 0600"));
    EXPECT_EQ(0, ProcessAttach());
    EXPECT_EQ(0, LoggerIsAttached());
    EXPECT_EQ(nullptr, loggerState.mutex);
    EXPECT_EQ(nullptr, loggerState.eventSource);
    EXPECT_EQ(-1, TarvoEventLog(7, 1, 0, nullptr, "logged by a failed load", nullptr));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing written";
    EXPECT_EQ("file mode=0600 links=2", testutil::DescribeLockPath(plantedName, ".other"));
    testutil::RemoveMutexLeftovers(plantedName);
}

// A process that ends unloads the library while its other threads go on: a thread that waits
// for the mutex then must still take it, write its record and let the mutex go.
TEST(Unload, AThreadWaitingForTheMutexFinishesItsRecord) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "Windows ends a process's other threads before it unloads the library";
    }
    testutil::TempDir dir;
    testutil::ScopedEnv alarmPath("TARVO_ALMPATH", dir.path().c_str());
    char name[260] = {};
    GlobalObjectName(LogMutexBaseName(), name, 260);
    OsHandle other = OsCreateNamedMutex(name);  // a lock file of its own, as another process's
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(0, OsWaitMutex(other));
    std::atomic<int> result{-2};
    std::thread logger(
        [&] { result = TarvoEventLog(7, 1, 0, nullptr, "written after the unload", nullptr); });
    testutil::SleepMs(100);  // the logger now waits for the other holder
    ProcessDetach();
    EXPECT_EQ(-1, TarvoEventLog(7, 1, 0, nullptr, "called after the unload", nullptr));
    OsReleaseMutex(other);
    logger.join();
    EXPECT_EQ(1, result.load()) << "the waiting thread took the mutex and wrote its record";
    std::string days;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".EVT") {
            days += testutil::ReadFile(entry.path().string());
        }
    }
    EXPECT_NE(std::string::npos, days.find("written after the unload")) << days;
    EXPECT_EQ(std::string::npos, days.find("called after the unload")) << days;
    ASSERT_EQ(0, OsWaitMutex(other)) << "the closed mutex let its lock go";
    OsReleaseMutex(other);
    OsCloseMutex(other);
    ASSERT_NE(0, ProcessAttach());
}

// Every process of the machine opens one log mutex, whatever its session. A process that
// holds it under the name a service of session 0 uses ("Global\EvntLogSem"), or under the
// plain base name, holds the mutex that records of this process take where they take one; one
// that holds the same name in its own session's namespace ("Local\EvntLogSem") holds up
// nothing.
class MachineWideLogMutex : public testutil::LoggerFixture {};

TEST_F(MachineWideLogMutex, AHolderOfAnySessionHoldsUpARecordOnlyForTheBound) {
    SeamSetWaitMutexFor(nullptr);  // the waits as they are: the fixture's are patient
    // Where a record takes the mutex (Win32), a holder under either machine-wide name holds a
    // record up for the wait's bound; on POSIX no record waits for it at all.
    const bool recordsWait = OsRecordNeedsMutex();
    struct Case {
        const char* holderBase;
        bool holdsUp;
    } cases[] = {
        {"Global\\EvntLogSem", recordsWait},
        {"EvntLogSem", recordsWait},
        {"Local\\EvntLogSem", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        ForgetLockStalls();
        const std::string text = "while another process holds " + std::string(c.holderBase);
        const std::string marker = dir_.File("held" + std::to_string(++round));
        testutil::Child holder =
            testutil::StartHelper("mutex_holder", {c.holderBase, marker, "hold"});
        ASSERT_TRUE(holder.running);
        if (!testutil::WaitForFile(marker, 20000)) {
            testutil::KillChild(holder);
            FAIL() << c.holderBase << ": the holder never took its mutex";
        }
        std::atomic<bool> done{false};
        std::thread logger([&] {
            TarvoEventLog(1, 0, 0, nullptr, text.c_str(), nullptr);
            done = true;
        });
        int waited = 0;
        for (; waited < 1500 && !done; waited += 10) {
            testutil::SleepMs(10);
        }
        const bool heldUp = !done;
        // Past the bound the record is written while the holder still holds the mutex.
        for (; waited < kLockWaitMs + 5000 && !done; waited += 10) {
            testutil::SleepMs(10);
        }
        const bool writtenWhileHeld = done;
        testutil::KillChild(holder);
        logger.join();
        EXPECT_EQ(c.holdsUp, heldUp) << c.holderBase;
        EXPECT_TRUE(writtenWhileHeld) << c.holderBase;
        EXPECT_NE(std::string::npos, DaysFile().find(text)) << c.holderBase;
    }
}

// Another account holds the lock and does not let go: every record is still written, no call
// waits longer than the bound, the process says once a minute what holds the lock (its path,
// and the holding process where the system tells), and the pass put off meanwhile is made at
// the first record after the lock is let go.
TEST_F(MachineWideLogMutex, ALockHeldPastTheBoundIsReportedOnceAndThePassMadeLater) {
    SeamSetWaitMutexFor(nullptr);  // the waits as they are: the fixture's are patient
    const std::string marker = dir_.File("held");
    testutil::Child holder = testutil::StartHelper("mutex_holder", {"EvntLogSem", marker, "hold"});
    ASSERT_TRUE(holder.running);
    if (!testutil::WaitForFile(marker, 20000)) {
        testutil::KillChild(holder);
        FAIL() << "the holder never took the mutex";
    }
    auto lockReports = [] {
        std::vector<std::string> texts;
        for (const testutil::EventReport& report : reports) {
            if (report.eventId == kLockHeldEvent && !report.texts.empty()) {
                texts.push_back(report.texts[0]);
            }
        }
        return texts;
    };
    int64_t longestMs = 0;
    auto logTimed = [&](const char* text) {
        const int64_t start = OsMonotonicNs();
        EXPECT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, text, nullptr)) << text;
        const int64_t tookMs = (OsMonotonicNs() - start) / 1000000;
        longestMs = tookMs > longestMs ? tookMs : longestMs;
    };
    logTimed("HELD-1");
    testutil::SleepMs(static_cast<int>(kLockWaitMs) + 200);
    logTimed("HELD-2");
    logTimed("HELD-3");
    const std::vector<std::string> said = lockReports();
    const bool stampWhileHeld = testutil::FileExists(dir_.File("EvtStamp.del"));
    testutil::KillChild(holder);
    // Patient again: other test runs of the machine share the mutex.
    testutil::PatientMutexWaits patient;
    logTimed("AFTER");
    EXPECT_LE(longestMs, kLockWaitMs + 1000) << "no call waits longer than the bound";
    ASSERT_EQ(1u, said.size()) << "said once within the minute";
    EXPECT_NE(std::string::npos, said[0].find("EvntLogSem")) << said[0];
    if (OsNativePathStyle() == PathStyle::kPosix && testutil::FileExists("/proc/locks")) {
        EXPECT_NE(std::string::npos, said[0].find("held by process " + std::to_string(holder.id)))
            << said[0];
    }
    EXPECT_FALSE(stampWhileHeld) << "the pass waits for the lock's release";
    EXPECT_TRUE(testutil::FileExists(dir_.File("EvtStamp.del"))) << "the pass made after it";
    const std::string days = DaysFile();
    for (const char* text : {"HELD-1", "HELD-2", "HELD-3", "AFTER"}) {
        EXPECT_NE(std::string::npos, days.find(text)) << text;
    }
}

// What a record's pass needs of the mutex's wait: the listings this process had made by then.
WaitMutexForFn waitBeforeListingCount = nullptr;
uint64_t listingsAtTheWait = 0;
uint64_t catchUpsAtTheWait = 0;
int CountingListingsWait(OsHandle mutex, int64_t timeoutMs) {
    listingsAtTheWait = SequenceCacheListings();
    catchUpsAtTheWait = SequenceCacheCatchUpsByName();
    return waitBeforeListingCount(mutex, timeoutMs);
}

// After another process changed the alarm directory (its pass removed files), the pass of this
// process's next record catches its listing up once, before it asks for the mutex: by the
// names that the change watch told, listing nothing, where a watch tells them; else the
// directory is listed once within the pass (a listing made before would not be trusted there,
// and be made again).
TEST_F(MachineWideLogMutex, CatchingUpWithAnotherPassTakesItsRemovalsByNameOrListsOnce) {
    if (testutil::SearchListings() < 0) {
        GTEST_SKIP() << "the lookups are not counted";
    }
    OsFileMark fresh = OsMarkFile(dir_.path().c_str());
    const bool watched = OsFileUnchangedSince(dir_.path().c_str(), &fresh) != 0;
    testutil::WriteFile(dir_.File("240301.ALM"), "not expired");
    ASSERT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, "first", nullptr));
    ASSERT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, "second", nullptr));
    std::filesystem::remove(dir_.File("240301.ALM"));  // as another process would
    const uint64_t before = SequenceCacheListings();
    const uint64_t byNameBefore = SequenceCacheCatchUpsByName();
    waitBeforeListingCount = SeamSetWaitMutexFor(CountingListingsWait);
    listingsAtTheWait = 0;
    catchUpsAtTheWait = 0;
    const int result = TarvoEventLog(1, 0, 0, nullptr, "after the other's pass", nullptr);
    SeamSetWaitMutexFor(waitBeforeListingCount);
    EXPECT_EQ(1, result);
    if (watched) {
        EXPECT_EQ(before, SequenceCacheListings()) << "nothing listed";
        EXPECT_EQ(byNameBefore + 1, catchUpsAtTheWait) << "caught up before the mutex";
        EXPECT_EQ(byNameBefore + 1, SequenceCacheCatchUpsByName()) << "and only then";
    } else {
        EXPECT_EQ(before + 1, SequenceCacheListings()) << "listed once";
        EXPECT_EQ(before, listingsAtTheWait) << "within the pass";
    }
}

// An unprefixed base name and one in "Global\" name one object for every process of the
// machine, whatever its session; "Local\" stays in a session's own namespace, and a name that
// merely starts like a prefix is no prefix.
TEST(ObjectName, MachineWideNames) {
    struct Case {
        const char* base;
        const char* win32;
        const char* posix;
    } cases[] = {
        {"EvntLogSem", "Global\\EvntLogSem", "/EvntLogSem"},
        {"Global\\EvntLogSem", "Global\\EvntLogSem", "/EvntLogSem"},
        {"gLOBAL\\EvntLogSem", "gLOBAL\\EvntLogSem", "/EvntLogSem"},
        {"Local\\EvntLogSem", "Local\\EvntLogSem", "/Local.EvntLogSem"},
        {"LOCAL\\EvntLogSem", "LOCAL\\EvntLogSem", "/LOCAL.EvntLogSem"},
        {"GlobalEvntLogSem", "Global\\GlobalEvntLogSem", "/GlobalEvntLogSem"},
        {"Globals\\EvntLogSem", "Global\\Globals\\EvntLogSem", "/Globals.EvntLogSem"},
        {"Glob", "Global\\Glob", "/Glob"},
        {"Loca\\X", "Global\\Loca\\X", "/Loca.X"},
    };
    const bool posix = OsNativePathStyle() == PathStyle::kPosix;
    for (const Case& c : cases) {
        const char* expected = posix ? c.posix : c.win32;
        char name[260];
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(0, GlobalObjectName(c.base, name, 260)) << c.base;
        EXPECT_STREQ(expected, name) << c.base;
        // The name just fits a buffer of its length and the NUL, and not one byte less.
        const int32_t size = static_cast<int32_t>(std::strlen(expected) + 1);
        std::vector<char> exact(static_cast<size_t>(size), 'x');
        EXPECT_EQ(0, GlobalObjectName(c.base, exact.data(), size)) << c.base;
        EXPECT_STREQ(expected, exact.data()) << c.base;
        std::memset(exact.data(), 'x', exact.size());
        EXPECT_EQ(1301, GlobalObjectName(c.base, exact.data(), size - 1)) << c.base;
        EXPECT_STREQ("", exact.data())
            << c.base << ": a name that does not fit leaves the empty text";
    }
}

// The 260 bytes of the mutex's name: on Windows the "Global\" given to an unprefixed name
// counts, on POSIX the "/" and the longest file name; a name that does not fit leaves the
// empty text.
TEST(ObjectName, LongestNamesThatFit) {
    const bool posix = OsNativePathStyle() == PathStyle::kPosix;
    const std::string plain(posix ? 254 : 252, 'n');
    const std::string prefixed = "Global\\" + std::string(posix ? 254 : 252, 'n');
    struct Case {
        std::string base;
        int16_t status;
    } cases[] = {{plain, 0}, {plain + "n", 1301}, {prefixed, 0}, {prefixed + "n", 1301}};
    for (const Case& c : cases) {
        char name[260];
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(c.status, GlobalObjectName(c.base.c_str(), name, 260)) << c.base.size();
        if (c.status == 0) {
            EXPECT_EQ(posix ? "/" + plain : "Global\\" + std::string(252, 'n'), name);
        } else {
            EXPECT_STREQ("", name) << c.base.size();
        }
    }
    char name[4] = "xyz";
    EXPECT_EQ(1301, GlobalObjectName(nullptr, name, 4));
    EXPECT_STREQ("", name) << "no base name gives the empty text";
}

}  // namespace
