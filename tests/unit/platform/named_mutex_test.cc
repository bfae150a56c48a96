// The machine-wide mutex between processes: one holder at a time, and a holder that is
// killed hands the mutex to the next waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/mutex_access.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::Child;
using testutil::TempDir;

// The base name, as the helper takes it, and the name it makes.
constexpr char kBaseName[] = "TarvoTestMutex";

std::string MutexName() {
    char name[260] = {};
    EXPECT_EQ(0, GlobalObjectName(kBaseName, name, 260));
    return name;
}

// Waits for the mutex on a thread of its own and gives it back at once, so that a test can
// watch whether and when the wait ends.
class Waiter {
  public:
    explicit Waiter(OsHandle mutex)
        : thread_([this, mutex] {
              taken_ = OsWaitMutex(mutex) == 0;
              done_ = true;
              OsReleaseMutex(mutex);
          }) {}
    ~Waiter() { thread_.join(); }

    bool DoneWithin(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs && !done_; waited += 5) {
            testutil::SleepMs(5);
        }
        return done_;
    }
    bool taken() const { return taken_; }

  private:
    std::atomic<bool> done_{false};
    std::atomic<bool> taken_{false};
    std::thread thread_;
};

// Starts the helper process that takes the test's mutex and holds it until it is killed; true
// once it holds it.
bool StartHolder(const TempDir& dir, Child* child) {
    const std::string marker = dir.File("held");
    *child = testutil::StartHelper("mutex_holder", {kBaseName, marker, "hold"});
    return child->running && testutil::WaitForFile(marker, 20000);
}

OsHandle forkedMutex = nullptr;

// In a forked copy: 0 when its wait for forkedMutex is refused, 1 when it is granted.
int WaitIsRefused() {
    if (OsWaitMutex(forkedMutex) != 0) {
        return 0;
    }
    OsReleaseMutex(forkedMutex);
    return 1;
}

// A forked child opens the lock file anew, so that it and its parent exclude each other. When
// what stands at the path then is refused, the child's waits are refused too: a wait granted by
// the threads of the child alone would exclude no other process. The parent keeps its mutex.
TEST(NamedMutex, ChildThatCannotOpenTheLockFileAgainRefusesToWait) {
    struct Case {
        const char* planted;
        const char* other;  // what stands at the planted file's other name afterwards
    } cases[] = {{"directory", "none"}, {"hard-link 0600", "file mode=0600 links=2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        char name[260] = {};
        ASSERT_EQ(0, GlobalObjectName(testutil::UniqueName("TarvoTestReopen").c_str(), name, 260));
        forkedMutex = OsCreateNamedMutex(name);
        ASSERT_NE(nullptr, forkedMutex);
        testutil::RemoveMutexLeftovers(name);
        if (!testutil::PlantAtLockFile(name, c.planted)) {
            OsCloseMutex(forkedMutex);
            GTEST_SKIP() << "the Windows mutex is a kernel object without a file";
        }
        EXPECT_EQ(0, testutil::RunForked(WaitIsRefused));
        EXPECT_EQ(0, OsWaitMutex(forkedMutex));
        EXPECT_NE(0, OsReleaseMutex(forkedMutex));
        OsCloseMutex(forkedMutex);
        EXPECT_EQ(c.other, testutil::DescribeLockPath(name, ".other"));
        testutil::RemoveMutexLeftovers(name);
    }
}

TEST(NamedMutex, SecondProcessWaitsWhileFirstHolds) {
    TempDir dir;
    std::string name = MutexName();
    OsHandle mutex = OsCreateNamedMutex(name.c_str());
    ASSERT_NE(nullptr, mutex);
    ASSERT_EQ(0, OsWaitMutex(mutex));

    std::string marker = dir.File("taken");
    Child child = testutil::StartHelper("mutex_holder", {kBaseName, marker, "take"});
    ASSERT_TRUE(child.running);
    // While this process holds the mutex the child cannot have it.
    EXPECT_FALSE(testutil::WaitForFile(marker, 700));
    EXPECT_NE(0, OsReleaseMutex(mutex));
    EXPECT_TRUE(testutil::WaitForFile(marker, 20000));
    EXPECT_EQ(0, testutil::WaitChild(child));
    OsCloseMutex(mutex);
}

// A bounded wait gives up after its time while another process holds the mutex (a try at
// once), leaves nothing held, and owns the mutex once the holder has let go.
TEST(NamedMutex, BoundedWaitGivesUpWhileAnotherHoldsAndOwnsItAfter) {
    TempDir dir;
    std::string name = MutexName();
    OsHandle mutex = OsCreateNamedMutex(name.c_str());
    ASSERT_NE(nullptr, mutex);
    Child child;
    ASSERT_TRUE(StartHolder(dir, &child)) << "the holder never took the mutex";
    for (const int64_t timeoutMs : {int64_t{0}, int64_t{300}}) {
        const int64_t start = OsMonotonicNs();
        EXPECT_EQ(1, OsWaitMutexFor(mutex, timeoutMs)) << timeoutMs;
        const int64_t tookMs = (OsMonotonicNs() - start) / 1000000;
        EXPECT_GE(tookMs, timeoutMs) << "it waited its time";
        EXPECT_LT(tookMs, timeoutMs + 1000) << "and no longer";
    }
    EXPECT_EQ(0, OsReleaseMutex(mutex)) << "a wait that gave up holds nothing";
    testutil::KillChild(child);
    EXPECT_EQ(0, OsWaitMutexFor(mutex, 10000));
    EXPECT_NE(0, OsReleaseMutex(mutex));
    OsCloseMutex(mutex);
}

TEST(NamedMutex, KilledHolderHandsOverToNextWaiter) {
    TempDir dir;
    std::string name = MutexName();
    OsHandle mutex = OsCreateNamedMutex(name.c_str());
    ASSERT_NE(nullptr, mutex);

    Child child;
    ASSERT_TRUE(StartHolder(dir, &child)) << "the holder never took the mutex";
    {
        Waiter waiter(mutex);
        EXPECT_FALSE(waiter.DoneWithin(300)) << "the mutex stays with its living holder";
        testutil::KillChild(child);
        ASSERT_TRUE(waiter.DoneWithin(10000)) << "the next waiter takes over from a killed holder";
        EXPECT_TRUE(waiter.taken());
    }
    OsCloseMutex(mutex);
}

TEST(NamedMutex, ThreadEndingAsItsOwnerHandsItOnToOtherProcesses) {
    TempDir dir;
    std::string name = MutexName();
    OsHandle mutex = OsCreateNamedMutex(name.c_str());
    ASSERT_NE(nullptr, mutex);
    std::thread owner([&] { EXPECT_EQ(0, OsWaitMutex(mutex)); });  // ends owning it
    owner.join();
    std::string marker = dir.File("taken");
    Child child = testutil::StartHelper("mutex_holder", {kBaseName, marker, "take"});
    ASSERT_TRUE(child.running);
    const bool taken = testutil::WaitForFile(marker, 10000);
    EXPECT_TRUE(taken) << "another process takes it over";
    if (taken) {
        EXPECT_EQ(0, testutil::WaitChild(child));
    } else {
        testutil::KillChild(child);
    }
    {
        Waiter waiter(mutex);
        EXPECT_TRUE(waiter.DoneWithin(10000)) << "and so does another thread of this process";
        EXPECT_TRUE(waiter.taken());
    }
    OsCloseMutex(mutex);
}

TEST(NamedMutex, OnlyTheOwningThreadReleases) {
    OsHandle mutex = OsCreateNamedMutex(MutexName().c_str());
    ASSERT_NE(nullptr, mutex);
    EXPECT_EQ(0, OsReleaseMutex(mutex)) << "nobody owns it yet";
    ASSERT_EQ(0, OsWaitMutex(mutex));
    int releasedElsewhere = -1;
    std::thread other([&] { releasedElsewhere = OsReleaseMutex(mutex); });
    other.join();
    EXPECT_EQ(0, releasedElsewhere);
    EXPECT_NE(0, OsReleaseMutex(mutex));
    EXPECT_EQ(0, OsReleaseMutex(nullptr));
    OsCloseMutex(mutex);
}

}  // namespace
