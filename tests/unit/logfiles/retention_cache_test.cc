// The lookup in the alarm configuration file keeps its last answer only while the file is
// provably the one it read: every change to the file takes effect with the next lookup, also
// one made long after the answer was first kept, and another question is never given the kept
// answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "logfiles/retention.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedEnv;
using testutil::TempDir;

// How far the clock moves on: further than the window within which a changed file is read
// again at every lookup.
constexpr int kSettleMs = 2200;

int16_t Days(const std::string& path) {
    return IniGetInt("file_live_days", "FILE", 30, path.c_str());
}

TEST(IniLookupCache, ChangesTakeEffectWithTheNextLookup) {
    testutil::MovedWallClock clock;
    TempDir dir;
    const std::string path = dir.File("ALARM.INI");
    testutil::WriteFile(path, "[FILE]\nfile_live_days=14\n");
    EXPECT_EQ(14, Days(path));
    // Rewritten at once with the same size: its times may not have moved at all.
    testutil::WriteFile(path, "[FILE]\nfile_live_days=21\n");
    EXPECT_EQ(21, Days(path));

    struct Change {
        const char* what;
        std::function<void()> make;
        int16_t days;
    };
    const std::vector<Change> changes = {
        {"rewritten in place with the same size",
         [&] { testutil::WriteFile(path, "[FILE]\nfile_live_days=28\n"); }, 28},
        {"replaced by another file",
         [&] {
             testutil::WriteFile(dir.File("new.INI"), "[FILE]\nfile_live_days=35\n");
             std::remove(path.c_str());
             EXPECT_EQ(0, std::rename(dir.File("new.INI").c_str(), path.c_str()));
         },
         35},
        {"removed", [&] { EXPECT_EQ(0, std::remove(path.c_str())); }, 30},
        // The file that is not there is remembered as not there, until it is made.
        {"made where there was none",
         [&] { testutil::WriteFile(path, "[FILE]\nfile_live_days=42\n"); }, 42},
    };
    int16_t kept = 21;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        clock.Pass(kSettleMs);
        EXPECT_EQ(kept, Days(path));  // read once more, and now trusted
        EXPECT_EQ(kept, Days(path));
        change.make();
        EXPECT_EQ(change.days, Days(path));
        kept = change.days;
    }
    testutil::WriteFile(path, "[FILE]\nfile_live_days=7\n");
    EXPECT_EQ(7, Days(path)) << "rewritten at once";
}

TEST(IniLookupCache, AnswersOnlyTheQuestionItWasAsked) {
    testutil::MovedWallClock clock;
    TempDir dir;
    const std::string first = dir.File("FIRST.INI");
    const std::string second = dir.File("SECOND.INI");
    testutil::WriteFile(first, "[FILE]\nfile_live_days=14\nkeep_days=5\n[OTHER]\nx=1\n");
    testutil::WriteFile(second, "[FILE]\nfile_live_days=21\n");
    clock.Pass(kSettleMs);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(14, Days(first));
        EXPECT_EQ(14, Days(first));
        EXPECT_EQ(21, Days(second));
        EXPECT_EQ(14, IniGetInt("file_live_days", "FILE", 30, first.c_str()));
        EXPECT_EQ(5, IniGetInt("keep_days", "FILE", 30, first.c_str()));
        EXPECT_EQ(99, IniGetInt("file_live_days", "OTHER", 99, first.c_str()))
            << "a key line before its section's header is never examined";
        EXPECT_EQ(1, IniGetInt("x", "OTHER", 99, first.c_str()));
        EXPECT_EQ(99, IniGetInt("file_live_days", "NONE", 99, first.c_str()));
        EXPECT_EQ(98, IniGetInt("missing", "FILE", 98, first.c_str()));
        EXPECT_EQ(97, IniGetInt("missing", "FILE", 97, first.c_str()));
    }
}

// RetentionDays follows "LOCPATH" to another file at once.
TEST(IniLookupCache, AnotherDirectoryIsAnotherFile) {
    TempDir one;
    TempDir two;
    testutil::WriteFile(one.File("ALARM.INI"), "[FILE]\nfile_live_days=14\n");
    testutil::WriteFile(two.File("ALARM.INI"), "[FILE]\nfile_live_days=21\n");
    {
        ScopedEnv loc("TARVO_LOCPATH", one.path().c_str());
        EXPECT_EQ(14, RetentionDays());
    }
    ScopedEnv loc("TARVO_LOCPATH", two.path().c_str());
    EXPECT_EQ(21, RetentionDays());
}

}  // namespace
