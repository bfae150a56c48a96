// Marks of the files that caches rely on: no change of a file or of the way to it is ever taken
// for none, and where the system tells of changes a mark is trusted at once, also under the
// machine-wide mutex for what other processes changed before it was taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "os/change_watch.h"
#include "os/os.h"
#include "services/services.h"
#include "tests/support/mounts.h"
#include "tests/support/mutex_access.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::ScopedEnv;
using testutil::TempDir;

// How far the clock moves on: further than the file system's timestamp granularity that the
// stamps alone must allow for.
constexpr int kSettleMs = 2200;

bool Unchanged(const std::string& path, OsFileMark mark) {
    return OsFileUnchangedSince(path.c_str(), &mark) != 0;
}

// A mark taken just after its file was written is trusted at once only where the system tells
// of changes: the file's stamp alone cannot show a second change within the same tick.
bool TrustedAtOnce(const std::string& path) {
    return Unchanged(path, OsMarkFile(path.c_str()));
}

TEST(FileMark, EveryChangeOfTheFileOrOfItsWayIsSeen) {
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> setUp;
        std::function<void(const std::string& root)> change;
    };
    const auto nothing = [](const std::string&) {};
    const std::vector<Case> cases = {
        {"content rewritten with the same size", nothing,
         [](const std::string& root) {
             testutil::WriteFile(root + "/plant/loc/ALARM.INI", "[FILE]\nfile_live_days=8\n");
         }},
        {"replaced by a rename", nothing,
         [](const std::string& root) {
             testutil::WriteFile(root + "/plant/loc/new.ini", "[FILE]\nfile_live_days=7\n");
             fs::rename(root + "/plant/loc/new.ini", root + "/plant/loc/ALARM.INI");
         }},
        {"removed", nothing,
         [](const std::string& root) { fs::remove(root + "/plant/loc/ALARM.INI"); }},
        {"made where there was none",
         [](const std::string& root) { fs::remove(root + "/plant/loc/ALARM.INI"); },
         [](const std::string& root) {
             testutil::WriteFile(root + "/plant/loc/ALARM.INI", "[FILE]\nfile_live_days=7\n");
         }},
        {"its rights changed", nothing,
         [](const std::string& root) {
             fs::permissions(root + "/plant/loc/ALARM.INI", fs::perms::owner_read,
                             fs::perm_options::replace);
         }},
        {"written through a link in another directory",
         [](const std::string& root) {
             fs::create_directory(root + "/other");
             fs::create_hard_link(root + "/plant/loc/ALARM.INI", root + "/other/link.ini");
         },
         [](const std::string& root) {
             testutil::WriteFile(root + "/other/link.ini", "[FILE]\nfile_live_days=9\n");
         }},
        {"its directory renamed away and another put in its place", nothing,
         [](const std::string& root) {
             fs::rename(root + "/plant/loc", root + "/plant/loc.old");
             fs::create_directory(root + "/plant/loc");
             testutil::WriteFile(root + "/plant/loc/ALARM.INI", "[FILE]\nfile_live_days=7\n");
         }},
        {"a directory further up its way replaced", nothing,
         [](const std::string& root) {
             fs::rename(root + "/plant", root + "/plant.old");
             fs::create_directories(root + "/plant/loc");
             testutil::WriteFile(root + "/plant/loc/ALARM.INI", "[FILE]\nfile_live_days=7\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string root = dir.path();
        fs::create_directories(root + "/plant/loc");
        const std::string path = root + "/plant/loc/ALARM.INI";
        testutil::WriteFile(path, "[FILE]\nfile_live_days=7\n");
        c.setUp(root);
        if (!TrustedAtOnce(path)) {
            GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
        }
        const OsFileMark mark = OsMarkFile(path.c_str());
        EXPECT_TRUE(Unchanged(path, mark));
        c.change(root);
        EXPECT_FALSE(Unchanged(path, mark));
        EXPECT_FALSE(Unchanged(path, mark)) << "a change once seen stays seen";
    }
}

// A path that the system's watch cannot follow (here one through a symbolic link) is judged by
// its stamp: not trusted within the granularity of a change, trusted after it, and a change of
// the same size is seen all the same.
TEST(FileMark, PathsTheWatchCannotFollowAreJudgedByTheirStamp) {
    testutil::MovedWallClock clock;
    TempDir dir;
    const std::string real = dir.File("loc");
    fs::create_directory(real);
    std::string directory = dir.File("linked");
    std::error_code error;
    fs::create_directory_symlink(real, directory, error);
    if (error) {
        directory = real;  // no symbolic links here: the stamp judges every path
    }
    const std::string path = directory + "/ALARM.INI";
    testutil::WriteFile(path, "[FILE]\nfile_live_days=7\n");
    EXPECT_FALSE(TrustedAtOnce(path));
    clock.Pass(kSettleMs);
    const OsFileMark mark = OsMarkFile(path.c_str());
    EXPECT_TRUE(Unchanged(path, mark));
    testutil::WriteFile(path, "[FILE]\nfile_live_days=8\n");
    EXPECT_FALSE(Unchanged(path, mark));
}

// While a thread owns the machine-wide mutex, one look at what the system told serves all its
// checks: what another process changed before the mutex was taken is seen under it.
TEST(FileMark, ChangesMadeBeforeTheMutexWasTakenAreSeenUnderIt) {
    TempDir alarms;
    TempDir quiet;
    ScopedEnv alm("TARVO_ALMPATH", alarms.path().c_str());
    ScopedEnv loc("TARVO_LOCPATH", nullptr);
    if (!TrustedAtOnce(alarms.path()) || !TrustedAtOnce(quiet.path())) {
        GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
    }
    const OsFileMark alarmsMark = OsMarkFile(alarms.path().c_str());
    const OsFileMark quietMark = OsMarkFile(quiet.path().c_str());
    std::string output;
    // Another process logs a record: it makes the stamp and the day's file.
    ASSERT_EQ(0, testutil::RunHelper("log_writer", {"X", "1", "1", "patient"}, &output)) << output;
    char name[260] = {};
    ASSERT_EQ(0, GlobalObjectName(testutil::UniqueName("TarvoTestMarks").c_str(), name, 260));
    OsHandle mutex = OsCreateNamedMutex(name);
    ASSERT_NE(nullptr, mutex);
    ASSERT_EQ(0, OsWaitMutex(mutex));
    EXPECT_FALSE(Unchanged(alarms.path(), alarmsMark));
    EXPECT_TRUE(Unchanged(quiet.path(), quietMark));
    EXPECT_NE(0, OsReleaseMutex(mutex));
    OsCloseMutex(mutex);
    testutil::RemoveMutexLeftovers(name);
}

// The file and mark that forked children check.
std::string forkedPath;
OsFileMark forkedMark{};

// A mark whose watch lost track of its file (here: in a forked child, which starts a queue of
// its own) is judged by its stamp once and watched anew from then on.
int CheckTwiceInChild() {
    const uint64_t before = FileMarkStampExaminations();
    bool unchanged = OsFileUnchangedSince(forkedPath.c_str(), &forkedMark) != 0 &&
                     OsFileUnchangedSince(forkedPath.c_str(), &forkedMark) != 0;
    uint64_t examined = FileMarkStampExaminations() - before;
    return unchanged ? static_cast<int>(examined) : 100;
}

// Writes the file of the forked tests; false where the system tells of no changes.
bool WriteForkedFile(const std::string& path) {
    forkedPath = path;
    testutil::WriteFile(forkedPath, "[FILE]\nfile_live_days=7\n");
    return TrustedAtOnce(forkedPath);
}

TEST(FileMark, MarkThatLostItsWatchIsWatchedAnew) {
    testutil::MovedWallClock clock;
    TempDir dir;
    if (!WriteForkedFile(dir.File("ALARM.INI"))) {
        GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
    }
    clock.Pass(kSettleMs);
    forkedMark = OsMarkFile(forkedPath.c_str());
    int examined = testutil::RunForked(CheckTwiceInChild);
    if (examined < 0) {
        GTEST_SKIP() << "no fork here";
    }
    EXPECT_EQ(1, examined) << "100: a check found the unchanged file changed";
}

// The system's queue of what it tells holds a bounded number of events; once it overflowed,
// what was lost may have moved the way elsewhere, and the path must be followed anew.
long MostEventsQueued() {
    long most = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> most;
    return most;
}

TEST(FileMark, FileReplacedWhileTheQueueOverflowedIsFollowedOnward) {
    TempDir dir;
    const std::string path = dir.File("ALARM.INI");
    testutil::WriteFile(path, "[FILE]\nfile_live_days=7\n");
    if (!TrustedAtOnce(path)) {
        GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
    }
    const OsFileMark before = OsMarkFile(path.c_str());
    for (long i = 0; i < MostEventsQueued() / 2 + 10; ++i) {  // an entry made and removed: two
        const std::string other = dir.File("x" + std::to_string(i));
        std::ofstream{other};
        fs::remove(other);
    }
    testutil::WriteFile(path + ".tmp", "[FILE]\nfile_live_days=9\n");
    fs::rename(path + ".tmp", path);  // as an editor saves
    EXPECT_FALSE(Unchanged(path, before));
    const OsFileMark after = OsMarkFile(path.c_str());
    EXPECT_TRUE(Unchanged(path, after));
    std::ofstream(path, std::ios::app) << "; noted\n";
    EXPECT_FALSE(Unchanged(path, after)) << "the file now at the path changed unseen";
}

// A forked child shares its parent's queue of what the system told: neither may take in what
// the other must see.

int ChangeAndCheckInChild() {
    testutil::WriteFile(forkedPath, "[FILE]\nfile_live_days=8\n");
    return Unchanged(forkedPath, forkedMark) ? 1 : 0;
}

TEST(FileMark, ParentAndForkedChildEachSeeTheChange) {
    TempDir dir;
    if (!WriteForkedFile(dir.File("ALARM.INI"))) {
        GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
    }
    forkedMark = OsMarkFile(forkedPath.c_str());
    int child = testutil::RunForked(ChangeAndCheckInChild);
    if (child < 0) {
        GTEST_SKIP() << "no fork here";
    }
    EXPECT_EQ(0, child) << "the child saw its own change";
    EXPECT_FALSE(Unchanged(forkedPath, forkedMark)) << "the parent saw the child's change";
}

// A file system mounted over a directory on the way: what lies under it now is another file,
// of which the system tells nothing, and the way leads elsewhere from then on.
std::string mountedDir;

int MountOverTheWayInChild() {
    if (!testutil::TakeMountsOfItsOwn()) {
        return 77;
    }
    const OsFileMark file = OsMarkFile(forkedPath.c_str());
    const OsFileMark directory = OsMarkFile(mountedDir.c_str());
    if (!Unchanged(forkedPath, file) || !Unchanged(mountedDir, directory)) {
        return 2;
    }
    if (!testutil::MountEmptyFileSystemOver(mountedDir)) {
        return 77;
    }
    int result = 0;
    result |= Unchanged(forkedPath, file) ? 4 : 0;
    result |= Unchanged(mountedDir, directory) ? 8 : 0;
    const OsFileMark mounted = OsMarkFile(mountedDir.c_str());
    testutil::WriteFile(mountedDir + "/ALARM.INI", "[FILE]\nfile_live_days=9\n");
    result |= Unchanged(mountedDir, mounted) ? 16 : 0;
    return result;
}

TEST(FileMark, FileSystemMountedOverTheWayIsSeen) {
    TempDir dir;
    mountedDir = dir.File("loc");
    fs::create_directory(mountedDir);
    if (!WriteForkedFile(mountedDir + "/ALARM.INI")) {
        GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
    }
    const int result = testutil::RunForked(MountOverTheWayInChild);
    if (result < 0 || result == 77) {
        GTEST_SKIP() << "no right to mount here";
    }
    EXPECT_EQ(0, result) << "2: not watched in the child; 4: the file under the mount counted "
                            "unchanged; 8: the directory did; 16: a file made on the mounted "
                            "system went unseen";
}

// Another process removed thousands of files from a watched directory: the next look takes in
// a bounded part of what the system told, whatever the number of files, and the change is seen.
TEST(FileMark, ThousandsOfRemovalsCostTheNextLookNoMoreThanAFew) {
    TempDir dir;
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        testutil::WriteFile(dir.File("240203_" + std::to_string(i) + ".ALM"), "");
    }
    if (!TrustedAtOnce(dir.path())) {
        GTEST_SKIP() << "this platform tells of no changes: only the stamp can tell";
    }
    OsFileMark mark = OsMarkFile(dir.path().c_str());
    const OsFileMark other = OsMarkFile(dir.File("240203_0.ALM").c_str());
    for (int i = 0; i < kFiles; ++i) {
        fs::remove(dir.File("240203_" + std::to_string(i) + ".ALM"));
    }
    const uint64_t before = ChangeWatchEventsTakenIn();
    ChangeWatchWindowBegin();
    const uint64_t taken = ChangeWatchEventsTakenIn() - before;
    EXPECT_FALSE(OsFileUnchangedSince(dir.path().c_str(), &mark));
    EXPECT_FALSE(Unchanged(dir.File("240203_0.ALM"), other));
    ChangeWatchWindowEnd();
    EXPECT_LT(taken, 1000u) << "of " << kFiles << " removals told";
}

}  // namespace
