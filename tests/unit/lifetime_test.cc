// Loading and unloading: the event-log source, the machine-wide mutex and its name, and a
// load whose mutex cannot be made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "platform/os.h"
#include "platform/seams.h"
#include "platform/services.h"
#include "tests/support/test_util.h"

namespace {

// Runs ProcessAttach and ProcessDetach against replaced system services and checks what ends up in
// loggerState. The fakes append to baseNames and calls, so a test can compare both which services
// a load used and their order. The fixture detaches first, swaps the services, and attaches again
// with the real ones in TearDown. The last two tests do without the fixture: one detaches while a
// second thread waits for the mutex, the other checks the composed names directly.
std::vector<std::string> baseNames;
std::vector<std::string> calls;
int terminalServices = 0;
int fakeSource = 0;

GlobalObjectNameFn realObjectName = nullptr;

int16_t RecordingObjectName(const char* baseName, char* out, int32_t size) {
    // Only the base name is recorded; the call then goes on to the replaced function, so the load
    // still gets a usable mutex name.
    baseNames.push_back(baseName);
    return realObjectName(baseName, out, size);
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
    // The address serves as a handle that cannot be confused with null, and FakeDeregister
    // recognises it by comparison.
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
        // Detaching before the services are swapped releases the earlier state through the
        // services that were in place until now, not through the fakes.
        ProcessDetach();
        baseNames.clear();
        calls.clear();
        realObjectName = SeamSetGlobalObjectName(RecordingObjectName);
        SeamSetIsTerminalServer(FakeTerminalServer);
        SeamSetRegisterEventSource(FakeRegister);
        SeamSetDeregisterEventSource(FakeDeregister);
    }
    void TearDown() override {
        // The fakes must still be in place here: a test that stopped early may have left
        // &fakeSource in the state, and only FakeDeregister knows that handle.
        ProcessDetach();
        SeamSetGlobalObjectName(nullptr);
        SeamSetIsTerminalServer(nullptr);
        SeamSetRegisterEventSource(nullptr);
        SeamSetDeregisterEventSource(nullptr);
        SeamSetCreateNamedMutex(nullptr);
        // Tests that run later in the same process expect the library to be attached.
        ASSERT_NE(0, ProcessAttach());
    }
};

TEST_F(Lifetime, MutexNameFollowsTerminalServices) {
    struct Case {
        int terminal;
        const char* base;
    } cases[] = {{0, "EvntLogSem"}, {1, "Global\\EvntLogSem"}, {0x10000, "EvntLogSem"}};
    // Only the low sixteen bits of the answer count: 0x10000 & 0xffff is 0, so the third case gets
    // the plain name although the value is not zero.
    for (const Case& c : cases) {
        terminalServices = c.terminal;
        baseNames.clear();
        ASSERT_NE(0, ProcessAttach());
        ASSERT_EQ(1u, baseNames.size());
        EXPECT_EQ(c.base, baseNames[0]) << "terminal services " << c.terminal;
        EXPECT_NE(nullptr, loggerState.mutex);
        EXPECT_EQ(1, LoggerIsAttached());
        ProcessDetach();
        EXPECT_EQ(nullptr, loggerState.mutex);
    }
}

TEST_F(Lifetime, AttachRegistersSourceAndDetachReleasesIt) {
    ASSERT_NE(0, ProcessAttach());
    EXPECT_EQ(&fakeSource, loggerState.eventSource);
    ProcessDetach();
    EXPECT_EQ((std::vector<std::string>{"register Borwickdale LUM", "deregister"}), calls);
}

TEST_F(Lifetime, LoadWithoutEventSourceSucceedsAndDeregistersNothing) {
    // Replaces the fake that SetUp installed; TearDown resets this service in any case.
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
    // The direct call above has already logged a mutex entry, which would otherwise stand in front
    // of those of the load.
    calls.clear();
    EXPECT_EQ(0, ProcessAttach());
    EXPECT_EQ(0, LoggerIsAttached());
    EXPECT_EQ(nullptr, loggerState.mutex);
    EXPECT_EQ(nullptr, loggerState.eventSource);
    char expected[260] = {};
    // SetUp does not reset terminalServices. The plain base name fits because the variable holds
    // its initial 0 or the 0x10000 of the first test's last case, both with zero low bits.
    GlobalObjectName("EvntLogSem", expected, 260);
    // The registered source is released again before the failure is reported.
    EXPECT_EQ((std::vector<std::string>{"register Borwickdale LUM",
                                        std::string("mutex ") + expected, "deregister"}),
              calls);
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
    GlobalObjectName((IsTerminalServer() & 0xffff) != 0 ? "Global\\EvntLogSem" : "EvntLogSem", name,
                     260);
    OsHandle other = OsCreateNamedMutex(name);  // a lock file of its own, as another process's
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(0, OsWaitMutex(other));
    // Neither 1 nor -1, the two results told apart below, so a value never stored by the thread
    // would show.
    std::atomic<int> result{-2};
    std::thread logger(
        [&] { result = TarvoEventLog(7, 1, 0, nullptr, "written after the unload", nullptr); });
    // Nothing signals that the logger has reached its wait. If it started only after the detach
    // below, it would get -1 and the test would fail.
    testutil::SleepMs(100);  // the logger now waits for the other holder
    ProcessDetach();
    // A call begun after the detach is refused at once with -1, while the one already waiting goes
    // on.
    EXPECT_EQ(-1, TarvoEventLog(7, 1, 0, nullptr, "called after the unload", nullptr));
    OsReleaseMutex(other);
    logger.join();
    EXPECT_EQ(1, result.load()) << "the waiting thread took the mutex and wrote its record";
    std::string days;
    // The real clock names the day's file, so the text of every .EVT file is gathered instead of
    // composing one name.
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

TEST(ObjectName, MachineWideNames) {
    struct Case {
        const char* base;
        const char* posix;
    } cases[] = {{"EvntLogSem", "/EvntLogSem"}, {"Global\\EvntLogSem", "/Global.EvntLogSem"}};
    for (const Case& c : cases) {
        char name[260];
        // The filler makes a missing terminator visible, which a zeroed buffer would hide.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(0, GlobalObjectName(c.base, name, 260));
        EXPECT_STREQ(OsNativePathStyle() == PathStyle::kPosix ? c.posix : c.base, name);
    }
    // Ten characters and a terminator cannot fit into eight bytes.
    char small[8];
    EXPECT_NE(0, GlobalObjectName("EvntLogSem", small, sizeof small));
    EXPECT_STREQ("", small) << "a name that does not fit leaves the empty text";
}

}  // namespace
