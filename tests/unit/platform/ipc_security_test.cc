// What another account can do to the machine-wide objects that the library creates: the
// mutex's lock file and the event queue. It may take the mutex and send to the queue, as every
// account of the installation must; it may neither change, replace nor remove either of them,
// nor read the queue's records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/faults.h"
#include "tests/support/mutex_access.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

TEST(IpcSecurity, AnotherAccountMayTakeTheMutexButNotChangeReplaceOrRemoveIt) {
    char name[260] = {};
    ASSERT_EQ(0, GlobalObjectName(testutil::UniqueName("TarvoTestTamper").c_str(), name, 260));
    OsHandle mutex = OsCreateNamedMutex(name);
    ASSERT_NE(nullptr, mutex);
    std::string outcome = testutil::TamperWithMutexAsOtherAccount(name);
    if (outcome == "unavailable") {
        OsCloseMutex(mutex);
        testutil::RemoveMutexLeftovers(name);
        GTEST_SKIP() << "no second account to try it as here (the Windows mutex's access list "
                        "has its own test)";
    }
    EXPECT_EQ("write=denied chmod=denied unlink=denied replace=denied lock=done", outcome);
    // The mutex still works as it did.
    EXPECT_EQ(0, OsWaitMutex(mutex));
    EXPECT_NE(0, OsReleaseMutex(mutex));
    OsCloseMutex(mutex);
    testutil::RemoveMutexLeftovers(name);
}

TEST(IpcSecurity, AnotherAccountMaySendToTheQueueButNotReadChangeOrRemoveIt) {
    const std::string base = testutil::UniqueName("TarvoTestTamperQ");
    int32_t handle = 0;
    ASSERT_EQ(kQueueOk, QueueOpen(base.c_str(), &handle, 200, 10));
    char name[260] = {};
    ASSERT_EQ(0, GlobalObjectName(base.c_str(), name, 260));
    std::string outcome = testutil::TamperWithQueueAsOtherAccount(name);
    if (outcome == "unavailable") {
        QueueClose(handle);
        QueueRemove(base.c_str());
        GTEST_SKIP() << "no second account to try it as here";
    }
    EXPECT_EQ("read=denied send=done chmod=denied unlink=denied", outcome);
    EXPECT_EQ(kQueueOk, QueueSend(handle, "still here"));
    QueueClose(handle);
    EXPECT_EQ(kQueueOk, QueueRemove(base.c_str()));
}

}  // namespace
