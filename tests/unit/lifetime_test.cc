// Loading and unloading: the event-log source, the machine-wide mutex and its name, and a
// load whose mutex cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eventlog/logger_state.h"
#include "platform/os.h"
#include "platform/seams.h"
#include "platform/services.h"

namespace {

std::vector<std::string> baseNames;
std::vector<std::string> calls;
int terminalServices = 0;
int fakeSource = 0;

GlobalObjectNameFn realObjectName = nullptr;

int16_t RecordingObjectName(const char* baseName, char* out, int32_t size) {
    baseNames.push_back(baseName);
    return realObjectName(baseName, out, size);
}
int FakeTerminalServer() { return terminalServices; }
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

TEST_F(Lifetime, MutexNameFollowsTerminalServices) {
    struct Case {
        int terminal;
        const char* base;
    } cases[] = {{0, "EvntLogSem"}, {1, "Global\\EvntLogSem"}, {0x10000, "EvntLogSem"}};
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
    GlobalObjectName("EvntLogSem", expected, 260);
    // The registered source is released again before the failure is reported.
    EXPECT_EQ((std::vector<std::string>{"register Borwickdale LUM",
                                        std::string("mutex ") + expected, "deregister"}),
              calls);
}

TEST(ObjectName, MachineWideNames) {
    struct Case {
        const char* base;
        const char* posix;
    } cases[] = {{"EvntLogSem", "/EvntLogSem"}, {"Global\\EvntLogSem", "/Global.EvntLogSem"}};
    for (const Case& c : cases) {
        char name[260];
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(0, GlobalObjectName(c.base, name, 260));
        EXPECT_STREQ(OsNativePathStyle() == PathStyle::kPosix ? c.posix : c.base, name);
    }
    char small[8];
    EXPECT_NE(0, GlobalObjectName("EvntLogSem", small, sizeof small));
    EXPECT_STREQ("", small) << "a name that does not fit leaves the empty text";
}

}  // namespace
