// show --follow against what happens to the files it follows: every record written while it
// follows is shown exactly once, whatever the order of the files, their emptying, replacement
// or removal, a writer still finishing the old day's file, a clock a day ahead, and the
// directory itself going away; a wake costs the same in a directory of any size; and a follow
// starts with the last ten entries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "tests/support/test_util.h"

#ifndef _WIN32
#include <signal.h>
#endif

using namespace tarvo;

namespace {

namespace fs = std::filesystem;

const std::string kWriterFormat = "--date-format=%d.%m.%y %H:%M:%S";
const bool kPosix = OsNativePathStyle() == PathStyle::kPosix;

std::string Record(const std::string& text) {
    return "05.03.24 09:05:00 [PUMPCTL] " + text + "\r\n\r\n";
}

// The processor time a process has used, in milliseconds (Linux); -1 where it is not told.
long CpuMs(intptr_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return (utime + stime) * 1000 / 100;  // USER_HZ is 100 on Linux
}

// Stops the process until it is let go on (POSIX; the cases that do so run there only).
void Hold(intptr_t pid, bool stop) {
#ifndef _WIN32
    kill(static_cast<pid_t>(pid), stop ? SIGSTOP : SIGCONT);
#else
    (void)pid;
    (void)stop;
#endif
}

// A follower of a directory, and what the test wrote while it followed.
class Follower {
  public:
    // Follows the directory, or (byName) its file 240305.EVT given by name.
    Follower(const testutil::TempDir& scratch, const std::string& directory,
             std::vector<std::string> extra, bool byName = false)
        : directory_(directory), output_(scratch.File("follow.out")) {
        std::vector<std::string> arguments = {"show", kWriterFormat, "--follow",  "-o",
                                              "json", "--fields",    "kind,texts"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        if (byName) {
            arguments.push_back(Path("240305.EVT"));
        } else {
            arguments.push_back("--dir");
            arguments.push_back(directory);
        }
        child_ = testutil::StartHelper("tarvo-eventlog", arguments, output_);
    }
    ~Follower() { testutil::KillChild(child_); }

    bool running() const { return child_.running; }
    intptr_t pid() const { return child_.id; }
    std::string Path(const std::string& name) const {
        return (fs::path(directory_) / name).string();
    }

    // Appends a record that must be shown once.
    void Write(const std::string& name, const std::string& text) {
        testutil::AppendFile(Path(name), Record(text));
        expected_.push_back(text);
    }
    void Expect(const std::string& text) { expected_.push_back(text); }

    // The entries shown so far: each record's first text, and every other kind by its name.
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown;
        std::istringstream in(testutil::ReadFile(output_));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] != '{') {
                continue;  // what is told on standard error
            }
            const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_discarded()) {
                shown.push_back("not JSON: " + line);
            } else if (entry["kind"] == "record") {
                shown.push_back(entry["texts"][0].get<std::string>());
            } else {
                shown.push_back("(" + entry["kind"].get<std::string>() + ")");
            }
        }
        return shown;
    }
    // Waits until count entries were shown; false on the time-out.
    bool WaitShown(size_t count, int timeoutMs = 10000) const {
        const auto start = std::chrono::steady_clock::now();
        while (Shown().size() < count) {
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
                return false;
            }
            testutil::SleepMs(5);
        }
        return true;
    }
    size_t expected() const { return expected_.size(); }
    // Every record written is shown once, and nothing else; a moment is left for doubles.
    void Check() const {
        WaitShown(expected_.size());
        testutil::SleepMs(300);
        std::map<std::string, int> counts;
        for (const std::string& text : Shown()) {
            ++counts[text];
        }
        std::map<std::string, int> wanted;
        for (const std::string& text : expected_) {
            ++wanted[text];
        }
        EXPECT_EQ(wanted, counts) << testutil::ReadFile(output_);
    }

  private:
    std::string directory_;
    std::string output_;
    testutil::Child child_;
    std::vector<std::string> expected_;
};

class Follow : public ::testing::Test {
  protected:
    testutil::TempDir scratch_;
    testutil::ScopedEnv site_{"TARVO_SITE_CONFIG", scratch_.File("no-site.conf").c_str()};
};

TEST_F(Follow, EveryRecordWrittenWhileFollowingIsShownOnce) {
    struct Case {
        const char* name;
        // A file open for reading is neither removed nor replaced at once on Win32: its name
        // stays until the last handle on it is closed.
        bool posixOnly;
        std::function<void(Follower&)> steps;
        bool byName = false;  // the file given by name rather than its directory
    };
    const Case cases[] = {
        {"OldDayWrittenAfterTheNewAppeared", false,
         [](Follower& f) {
             f.Write("240306.EVT", "new day's first");
             ASSERT_TRUE(f.WaitShown(1));
             f.Write("240305.EVT", "old day's last, written late");
             f.Write("240306.EVT", "new day's second");
         }},
        {"Emptied", false,
         [](Follower& f) {
             f.Write("240305.EVT", "before emptying");
             ASSERT_TRUE(f.WaitShown(1));
             std::ofstream(f.Path("240305.EVT"), std::ios::binary | std::ios::trunc).close();
             testutil::SleepMs(50);
             f.Write("240305.EVT", "after emptying");
         }},
        {"EmptiedAndWrittenPastWhereItStood", true,
         [](Follower& f) {
             f.Write("240305.EVT", "before emptying it at once");
             ASSERT_TRUE(f.WaitShown(1));
             // Emptied and written longer than before while the follow is stopped: it finds a
             // file longer than where its reading stood.
             Hold(f.pid(), true);
             std::ofstream out(f.Path("240305.EVT"), std::ios::binary | std::ios::trunc);
             out << Record(
                 "a longer record, written at once into the emptied file, so that "
                 "the file is longer than it was when the follow last read it");
             out.close();
             Hold(f.pid(), false);
             f.Expect(
                 "a longer record, written at once into the emptied file, so that the file "
                 "is longer than it was when the follow last read it");
         }},
        {"RemovedAndMadeAnew", true,
         [](Follower& f) {
             f.Write("240305.EVT", "before removal");
             ASSERT_TRUE(f.WaitShown(1));
             fs::remove(f.Path("240305.EVT"));
             f.Write("240305.EVT", "in the new file, longer than the old one's first record");
         }},
        {"ReplacedByRename", true,
         [](Follower& f) {
             f.Write("240305.EVT", "before the replacement");
             ASSERT_TRUE(f.WaitShown(1));
             const std::string other = f.Path("replacement.tmp");
             testutil::AppendFile(other,
                                  Record("first of the replacement") + Record("second of it"));
             f.Expect("first of the replacement");
             f.Expect("second of it");
             fs::rename(other, f.Path("240305.EVT"));
             f.Write("240305.EVT", "written into the replacement");
         }},
        {"GivenByNameAndReplaced", true,
         [](Follower& f) {
             f.Write("240305.EVT", "before the replacement of the file named");
             ASSERT_TRUE(f.WaitShown(1));
             const std::string other = f.Path("replacement.tmp");
             testutil::AppendFile(other, Record("first of the named file's replacement"));
             f.Expect("first of the named file's replacement");
             fs::rename(other, f.Path("240305.EVT"));
             testutil::SleepMs(1000);  // a name given is looked up at a slow pace
             f.Write("240305.EVT", "written into the named file's replacement");
         },
         true},
        {"TwoNewFilesAtOnce", false,
         [](Follower& f) {
             const std::string aside = f.Path("aside");
             fs::create_directory(aside);
             testutil::AppendFile(aside + "/240306.EVT", Record("of the 6th"));
             testutil::AppendFile(aside + "/240307.EVT", Record("of the 7th"));
             f.Expect("of the 6th");
             f.Expect("of the 7th");
             fs::rename(aside + "/240306.EVT", f.Path("240306.EVT"));
             fs::rename(aside + "/240307.EVT", f.Path("240307.EVT"));
         }},
        {"ClockADayAhead", false,
         [](Follower& f) {
             f.Write("240306.EVT", "from a clock a day ahead");
             ASSERT_TRUE(f.WaitShown(1));
             f.Write("240305.EVT", "today's, after it");
             f.Write("240305.EVT", "today's, again");
         }},
        {"DirectoryRemovedAndMadeAgain", true,
         [](Follower& f) {
             f.Write("240305.EVT", "before the directory went");
             ASSERT_TRUE(f.WaitShown(1));
             const std::string directory = fs::path(f.Path("x")).parent_path().string();
             fs::remove_all(directory);
             testutil::SleepMs(300);
             const long before = CpuMs(f.pid());
             testutil::SleepMs(1000);
             const long spent = CpuMs(f.pid()) - before;
             EXPECT_LT(spent, 100) << "waiting for the directory took " << spent
                                   << " ms of processor time in a second";
             std::printf(
                 "FIGURE: waiting for a removed directory: %ld ms of processor time in a "
                 "second\n",
                 spent);
             fs::create_directory(directory);
             f.Write("240305.EVT", "after it was made again");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.posixOnly && !kPosix) {
            continue;
        }
        const std::string directory = scratch_.File(c.name);
        fs::create_directory(directory);
        // Older days' files beside the day's: none of their records is shown again.
        for (const char* older : {"240301.EVT", "240302.EVT", "240303.EVT"}) {
            testutil::AppendFile((fs::path(directory) / older).string(),
                                 Record(std::string("of ") + older));
        }
        testutil::AppendFile((fs::path(directory) / "240305.EVT").string(),
                             Record("before the follow"));
        Follower follower(scratch_, directory, {"-n", "0"}, c.byName);
        ASSERT_TRUE(follower.running());
        testutil::SleepMs(200);  // it has read what is there
        c.steps(follower);
        follower.Check();
    }
}

// Writers of several processes pass midnight each at its own record count while a follow
// runs: some write into the old day's file after the new one appeared. Every record is shown
// once.
TEST_F(Follow, EveryRecordOfWritersPassingMidnightIsShownOnce) {
    constexpr int kWriters = 8;
    constexpr int kThreads = 2;
    const int records = kPosix ? 1500 : 40;
    const std::string directory = scratch_.File("midnight");
    fs::create_directory(directory);
    testutil::ScopedEnv alm("TARVO_ALMPATH", directory.c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    const std::string output = scratch_.File("midnight.out");
    testutil::Child follower =
        testutil::StartHelper("tarvo-eventlog",
                              {"show", "--date-format=%Y-%m-%d %H:%M:%S", "--follow", "-n", "0",
                               "-o", "json", "--fields", "texts", "--dir", directory},
                              output);
    ASSERT_TRUE(follower.running);
    struct Stop {
        testutil::Child& child;
        ~Stop() { testutil::KillChild(child); }
    } stop{follower};
    testutil::SleepMs(200);
    std::vector<testutil::Child> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(testutil::StartHelper(
            "fault_writer",
            {"midnight", "M" + std::to_string(w), std::to_string(kThreads), std::to_string(records),
             std::to_string(w * records / (kWriters - 1))}));
        ASSERT_TRUE(writers.back().running);
    }
    for (testutil::Child& writer : writers) {
        EXPECT_EQ(0, testutil::WaitChild(writer));
    }
    const size_t expected = static_cast<size_t>(kWriters) * kThreads * static_cast<size_t>(records);
    std::map<std::string, int> shown;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        shown.clear();
        std::istringstream in(testutil::ReadFile(output));
        size_t lines = 0;
        for (std::string line; std::getline(in, line); ++lines) {
            const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
            ++shown[entry.is_discarded() || entry["texts"].empty()
                        ? "not a record: " + line
                        : entry["texts"][0].get<std::string>()];
        }
        if (lines >= expected ||
            std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
            break;
        }
        testutil::SleepMs(20);
    }
    testutil::SleepMs(300);
    size_t once = 0;
    for (const auto& [text, times] : shown) {
        once += times == 1 && text.rfind("M", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(expected, shown.size()) << "every record shown, nothing else";
    EXPECT_EQ(expected, once) << "each record once";
    EXPECT_TRUE(fs::exists(fs::path(directory) / "240306.EVT"));
}

// In a directory of 100,000 other files, a wake does not list the directory: the processor time
// a record costs the follower stays that of a small directory.
TEST_F(Follow, AWakeCostsTheSameInADirectoryOfAnySize) {
    if (!kPosix) {
        GTEST_SKIP() << "the change notification of Win32 tells no names from contents";
    }
    const std::string directory = scratch_.File("big");
    fs::create_directory(directory);
    for (int i = 0; i < 100000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/other%06d.ALM", i);
        std::ofstream(directory + name).close();
    }
    Follower follower(scratch_, directory, {"-n", "0"});
    ASSERT_TRUE(follower.running());
    ASSERT_TRUE(follower.WaitShown(0));
    testutil::SleepMs(1500);  // the first listing is made
    const long before = CpuMs(follower.pid());
    constexpr int kRecords = 200;
    for (int i = 0; i < kRecords; ++i) {
        follower.Write("240305.EVT", "record " + std::to_string(i));
        testutil::SleepMs(5);
    }
    ASSERT_TRUE(follower.WaitShown(kRecords));
    const long spent = CpuMs(follower.pid()) - before;
    EXPECT_LT(spent, kRecords * 2)
        << spent << " ms of processor time for " << kRecords << " records";
    std::printf(
        "FIGURE: following in a directory of 100,000 files: %ld ms of processor time for "
        "%d records\n",
        spent, kRecords);
    follower.Check();
}

// A follow starts with the last ten entries, as a follow of the journal or of a file does; -n
// sets how many, -n all gives every one.
TEST_F(Follow, StartsWithTheLastTenEntries) {
    const std::string directory = scratch_.File("ten");
    fs::create_directory(directory);
    std::string file;
    for (int i = 1; i <= 15; ++i) {
        file += Record("old " + std::to_string(i));
    }
    testutil::AppendFile((fs::path(directory) / "240305.EVT").string(), file);
    const struct {
        std::vector<std::string> extra;
        size_t shown;
        const char* first;
    } cases[] = {
        {{}, 10, "old 6"},
        {{"-n", "3"}, 3, "old 13"},
        {{"-n", "all"}, 15, "old 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Follower follower(scratch_, directory, c.extra);
        ASSERT_TRUE(follower.running());
        ASSERT_TRUE(follower.WaitShown(c.shown));
        testutil::SleepMs(200);
        const std::vector<std::string> shown = follower.Shown();
        ASSERT_EQ(c.shown, shown.size());
        EXPECT_EQ(c.first, shown.front());
        EXPECT_EQ("old 15", shown.back());
    }
}

}  // namespace
