// Who may use the machine-wide mutex and the Windows queue's file: every account may take and
// release the mutex, read and write the queue's ring and add a file to its directory, and no
// account but the creator (and on Windows the system and the administrators) may change them.
// On POSIX, what the mutex makes of whatever stands at its lock file's path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/mutex_access.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// Windows access masks: SYNCHRONIZE | MUTEX_MODIFY_STATE, and MUTEX_ALL_ACCESS.
constexpr uint32_t kTakeAndRelease = 0x00100001;
constexpr uint32_t kAllAccess = 0x001f0001;
constexpr char kEveryone[] = "S-1-1-0";
constexpr char kLocalSystem[] = "S-1-5-18";
constexpr char kAdministrators[] = "S-1-5-32-544";

// "dacl SID=MASK ..." as a map; an entry that is not an allowed one lands under its text.
std::map<std::string, uint32_t> AllowedEntries(const std::string& description) {
    std::map<std::string, uint32_t> entries;
    std::istringstream words(description);
    std::string word;
    words >> word;  // "dacl"
    while (words >> word) {
        size_t equals = word.rfind('=');
        EXPECT_NE(std::string::npos, equals) << word;
        if (equals == std::string::npos) {
            continue;
        }
        std::string sid = word.substr(0, equals);
        EXPECT_EQ(0u, entries.count(sid)) << "one entry per account: " << description;
        entries[sid] = static_cast<uint32_t>(std::stoul(word.substr(equals + 1), nullptr, 16));
    }
    return entries;
}

// An explicit access list that grants Everyone exactly use, the creator full, and no other
// account but the system and the administrators more than use.
void ExpectOnlyUseForEveryone(const std::string& description, uint32_t use, uint32_t full) {
    ASSERT_EQ(0u, description.rfind("dacl", 0))
        << "an explicit access list, never a null one: " << description;
    const std::string self = testutil::CurrentAccount();
    std::map<std::string, uint32_t> entries = AllowedEntries(description);
    ASSERT_EQ(1u, entries.count(kEveryone)) << description;
    EXPECT_EQ(use, entries[kEveryone]) << description;
    ASSERT_EQ(1u, entries.count(self)) << description;
    EXPECT_EQ(full, entries[self]) << "the creator manages it: " << description;
    for (const auto& [sid, mask] : entries) {
        if (sid != self && sid != kLocalSystem && sid != kAdministrators) {
            EXPECT_EQ(0u, mask & ~use) << sid << " in " << description;
        }
    }
}

TEST(MutexAccess, EveryAccountMayOnlyTakeAndRelease) {
    char name[260] = {};
    ASSERT_EQ(0, GlobalObjectName(testutil::UniqueName("TarvoTestAccess").c_str(), name, 260));
    OsHandle mutex = OsCreateNamedMutex(name);
    ASSERT_NE(nullptr, mutex);
    std::string description = testutil::DescribeMutexAccess(name);
    std::string self = testutil::CurrentAccount();

    if (OsNativePathStyle() == PathStyle::kWindows) {
        ExpectOnlyUseForEveryone(description, kTakeAndRelease, kAllAccess);
    } else {
        // Anyone may open the lock file to lock it; nobody may write it.
        EXPECT_EQ("file owner=" + self + " mode=0444", description);
    }

    // Opening it again, as every other process does, works under these rights.
    OsHandle again = OsCreateNamedMutex(name);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0, OsWaitMutex(again));
    EXPECT_NE(0, OsReleaseMutex(again));
    OsCloseMutex(again);
    OsCloseMutex(mutex);
    testutil::RemoveMutexLeftovers(name);
}

// The lock file lies in a directory that every account writes. Only a lock file that the mutex
// creates itself gets its mode; one that stands there already is used as it is when it is a
// regular file with no other name, and anything else is refused, without waiting and without
// changing it or what it leads to.
// The records' word (Windows): every account may map it for reading and writing, and nothing
// more; two opens of one name are one word, also once the first open's view is all that this
// process holds of it. POSIX makes none: no record there is late.
TEST(SharedWordAccess, EveryAccountMayOnlyMapItAndEveryOpenOfTheNameSharesIt) {
    char name[260] = {};
    ASSERT_EQ(0, GlobalObjectName(testutil::UniqueName("TarvoTestWord").c_str(), name, 260));
    OsSharedWord first = OsOpenSharedWord(name);
    if (OsNativePathStyle() != PathStyle::kWindows) {
        EXPECT_EQ(nullptr, first.word);
        EXPECT_EQ("none", testutil::DescribeSharedWordAccess(name));
        return;
    }
    ASSERT_NE(nullptr, first.word);
    // FILE_MAP_READ | FILE_MAP_WRITE, and SECTION_ALL_ACCESS.
    ExpectOnlyUseForEveryone(testutil::DescribeSharedWordAccess(name), 0x6, 0xf001f);
    EXPECT_EQ(0u, OsSharedWordLoad(first.word)) << "a new word is zero";
    uint64_t expected = 0;
    ASSERT_TRUE(OsSharedWordCompareExchange(first.word, &expected, 0x1234));
    OsSharedWord second = OsOpenSharedWord(name);
    ASSERT_NE(nullptr, second.word);
    EXPECT_NE(first.word, second.word) << "a view of its own";
    EXPECT_EQ(0x1234u, OsSharedWordLoad(second.word));
    expected = 0;
    EXPECT_FALSE(OsSharedWordCompareExchange(second.word, &expected, 7));
    EXPECT_EQ(0x1234u, expected) << "a refused exchange gives the word as it is";
    OsCloseSharedWord(first);
    OsSharedWord third = OsOpenSharedWord(name);
    ASSERT_NE(nullptr, third.word);
    EXPECT_EQ(0x1234u, OsSharedWordLoad(third.word)) << "the name lives while one holds it";
    OsCloseSharedWord(second);
    OsCloseSharedWord(third);
}

TEST(MutexAccess, WhatStandsAtTheLockPathIsUsedAsItIsOrRefused) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "the Windows mutex is a kernel object without a file";
    }
    struct Case {
        const char* planted;  // nullptr: nothing
        unsigned umask;
        bool made;
        const char* lockPath;  // what stands at the lock path afterwards
        const char* other;     // and at the planted file's other name
    } cases[] = {
        {nullptr, 0277, true, "file mode=0444 links=1", "none"},
        {nullptr, 0, true, "file mode=0444 links=1", "none"},
        {"file 0444", 022, true, "file mode=0444 links=1", "none"},
        {"file 0600", 022, true, "file mode=0600 links=1", "none"},
        {"hard-link 0600", 022, false, "file mode=0600 links=2", "file mode=0600 links=2"},
        {"hard-link 0444", 022, false, "file mode=0444 links=2", "file mode=0444 links=2"},
        {"symlink 0600", 022, false, "symlink", "file mode=0600 links=1"},
        {"fifo", 022, false, "fifo", "none"},
        {"directory", 022, false, "directory", "none"},
    };
    for (const Case& c : cases) {
        char trace[64];
        std::snprintf(trace, sizeof trace, "%s, umask %04o",
                      c.planted != nullptr ? c.planted : "nothing", c.umask);
        SCOPED_TRACE(trace);
        char name[260] = {};
        ASSERT_EQ(0, GlobalObjectName(testutil::UniqueName("TarvoTestPlant").c_str(), name, 260));
        if (c.planted != nullptr) {
            ASSERT_TRUE(testutil::PlantAtLockFile(name, c.planted));
        }
        const unsigned before = testutil::SetFileCreationMask(c.umask);
        OsHandle mutex = OsCreateNamedMutex(name);
        testutil::SetFileCreationMask(before);
        EXPECT_EQ(c.made, mutex != nullptr);
        EXPECT_EQ(c.lockPath, testutil::DescribeLockPath(name));
        EXPECT_EQ(c.other, testutil::DescribeLockPath(name, ".other"));
        if (mutex != nullptr) {
            EXPECT_EQ(0, OsWaitMutex(mutex));
            EXPECT_NE(0, OsReleaseMutex(mutex));
            OsCloseMutex(mutex);
        }
        testutil::RemoveMutexLeftovers(name);
    }
}

// The queue's file and the directory the queue makes for it when there is none, below a
// directory that does not exist yet either, as %ProgramData%\Tarvo may not.
TEST(QueueFileAccess, EveryAccountMayOnlyUseTheRingAndAddToItsDirectory) {
    if (OsNativePathStyle() != PathStyle::kWindows) {
        GTEST_SKIP() << "the POSIX queue is no file; its mode has a test of its own (IpcSecurity)";
    }
    // FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    // FILE_TRAVERSE | FILE_ADD_FILE | FILE_READ_ATTRIBUTES | SYNCHRONIZE; FILE_ALL_ACCESS.
    constexpr uint32_t kRingUse = 0x00100083;
    constexpr uint32_t kDirectoryUse = 0x001000a2;
    constexpr uint32_t kFileAllAccess = 0x001f01ff;
    testutil::TempDir scratch;
    if (!testutil::FileSystemKeepsAccessLists(scratch.path().c_str())) {
        GTEST_SKIP() << "this file system gives back no access list that a file was made with "
                        "(wine keeps none without extended attributes)";
    }
    const std::string directory = scratch.File("Tarvo") + "\\queue";
    testutil::ScopedEnv queueDirectory("TARVO_QUEUE_DIR", directory.c_str());
    const std::string name = testutil::UniqueName("TarvoTestAccessQ");
    int32_t handle = 0;
    ASSERT_EQ(kQueueOk, QueueOpen(name.c_str(), &handle, 200, 10));
    {
        SCOPED_TRACE("the ring file");
        ExpectOnlyUseForEveryone(testutil::DescribeFileAccess((directory + "\\" + name).c_str()),
                                 kRingUse, kFileAllAccess);
    }
    {
        SCOPED_TRACE("its directory");
        ExpectOnlyUseForEveryone(testutil::DescribeFileAccess(directory.c_str()), kDirectoryUse,
                                 kFileAllAccess);
    }
    // Opening the file again, as every later process does, works under these rights.
    EXPECT_EQ(kQueueOk, QueueClose(handle));
    ASSERT_EQ(kQueueOk, QueueOpen(name.c_str(), &handle, 200, 10));
    EXPECT_EQ(kQueueOk, QueueSend(handle, "through the rights of use"));
    QueueClose(handle);
    EXPECT_EQ(kQueueOk, QueueRemove(name.c_str()));
}

}  // namespace
