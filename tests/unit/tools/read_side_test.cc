// The read side over files that are not what a day's file should be: huge ones, holes, runs of
// bytes that are no entry, and names of a directory that stand for no regular file. show and
// report hold memory to a window whatever the size of the input, name what they refuse, and
// read the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "tests/support/test_util.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace tarvo;

namespace {

namespace fs = std::filesystem;

const std::string kWriterFormat = "--date-format=%d.%m.%y %H:%M:%S";
constexpr uint64_t kMiB = uint64_t{1} << 20;
// The resident memory that a reading may take, whatever it reads, and what it may take beyond a
// reading of one record (a sanitizer's runtime takes much of its own).
constexpr uint64_t kMostResident = 64 * kMiB;
constexpr uint64_t kMostBeyondOneRecord = 32 * kMiB;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string Record(int minute, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, "05.03.24 09:%02d:00 [PUMPCTL] ", minute);
    return head + text + "\r\n\r\n";
}

struct Ran {
    int status = -1;
    uint64_t peak = 0;
    std::string output;
    bool ended = true;
};

// Runs the tool with its output to a file, ends it when it has not ended within the time, and
// gives its status, its peak of resident memory and its output.
Ran RunTool(const testutil::TempDir& dir, std::vector<std::string> arguments, int timeoutMs) {
    const std::string outputPath = dir.File("tool.out");
    testutil::Child child = testutil::StartHelper("tarvo-eventlog", arguments, outputPath);
    Ran ran;
    if (!child.running) {
        return ran;
    }
    const auto start = std::chrono::steady_clock::now();
    // A reading that hangs is ended; the file of its output stops growing when it is done.
    for (;;) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (waited > timeoutMs) {
            ran.ended = false;
            testutil::KillChild(child);
            break;
        }
        // Not waited for without a limit: the child's end is seen by its status.
        if (testutil::ChildEnded(child)) {
            break;
        }
        testutil::SleepMs(5);
    }
    if (ran.ended) {
        ran.status = testutil::WaitChildPeak(child, &ran.peak);
    }
    ran.output = testutil::ReadFile(outputPath);
    return ran;
}

class ReadSide : public ::testing::Test {
  protected:
    testutil::TempDir dir_;
    testutil::ScopedEnv almpath_{"TARVO_ALMPATH", dir_.path().c_str()};
    testutil::ScopedEnv site_{"TARVO_SITE_CONFIG", dir_.File("no-site.conf").c_str()};
};

// Every reading command over files of any size: resident memory stays within the window, a
// run of NUL bytes is one gap, an unparsed run keeps its first bytes and counts the rest, and
// what comes behind them is read.
TEST_F(ReadSide, MemoryStaysWithinAWindowWhateverTheFile) {
    const bool holes = OsNativePathStyle() == PathStyle::kPosix;  // the system steps over them
    const std::string small = dir_.File("240304.EVT");
    testutil::WriteFile(small, Record(1, "one"));
    const Ran baseline = RunTool(dir_, {"show", kWriterFormat, small}, 60000);
    ASSERT_EQ(0, baseline.status) << baseline.output;
    fs::remove(small);
    struct File {
        const char* name;
        uint64_t hole;      // NUL bytes after the first record (a hole where the system has one)
        uint64_t unparsed;  // bytes of no entry after them
    } files[] = {
        {"240305.EVT", (holes ? 2048 : 256) * kMiB,
         0},                                        // 2 GiB (read through where no hole is told)
        {"240306.EVT", holes ? kMiB << 20 : 0, 0},  // 1 TiB
        {"240307.EVT", 0, 24 * kMiB},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir_.File(f.name);
        testutil::WriteFile(path, Record(1, std::string("first of ") + f.name));
        const uint64_t before = fs::file_size(path);
        if (f.hole > 0) {
            fs::resize_file(path, before + f.hole);  // sparse: nothing is written
        }
        // Written a piece at a time: what this process holds counts in its children's peak
        // (a child begins as a copy of it).
        for (uint64_t left = f.unparsed; left > 0; left -= kMiB) {
            testutil::AppendFile(path, std::string(kMiB, 'x'));
        }
        testutil::AppendFile(path, Record(2, std::string("last of ") + f.name));
        const std::vector<std::vector<std::string>> commands = {
            {"show"},
            {"show", "-o", "json"},
            {"show", "-n", "2"},
            {"show", "-r", "-n", "2"},
            {"show", "-r"},
            {"report", "-o", "json"},
        };
        for (const std::vector<std::string>& command : commands) {
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.begin() + 1, kWriterFormat);
            arguments.push_back(path);
            std::string line;
            for (const std::string& a : arguments) {
                line += a + " ";
            }
            SCOPED_TRACE(line);
            const Ran ran = RunTool(dir_, arguments, 120000);
            ASSERT_TRUE(ran.ended);
            EXPECT_EQ(0, ran.status) << ran.output.substr(0, 2000);
            if (!kSanitized) {
                EXPECT_LT(ran.peak, kMostResident) << "peak resident " << ran.peak / kMiB << " MB";
            }
            EXPECT_LT(ran.peak, baseline.peak + kMostBeyondOneRecord)
                << "peak resident " << ran.peak / kMiB << " MB, of one record "
                << baseline.peak / kMiB << " MB";
            if (holes) {
                EXPECT_GT(ran.peak, 0u) << "the peak is measured";
            }
            std::printf("FIGURE: %s(%llu MB): peak resident %.1f MB\n", line.c_str(),
                        static_cast<unsigned long long>((f.hole + f.unparsed) / kMiB),
                        static_cast<double>(ran.peak) / static_cast<double>(kMiB));
            if (command[0] == "report") {
                EXPECT_NE(std::string::npos, ran.output.find("\"records\": 2"))
                    << ran.output.substr(0, 2000);
                continue;
            }
            EXPECT_NE(std::string::npos, ran.output.find(std::string("last of ") + f.name));
            const bool json = command.size() > 2 && command[1] == "-o";
            if (command.back() == "2") {
                continue;  // the last two entries: the last record and what stands before it
            }
            EXPECT_NE(std::string::npos, ran.output.find(std::string("first of ") + f.name));
            const uint64_t length = f.hole > 0 ? f.hole : f.unparsed;
            if (length == 0) {
                continue;
            }
            const std::string told =
                json ? "\"length\":" + std::to_string(length)
                     : (f.hole > 0 ? "-- gap, " : "-- unparsed, ") + std::to_string(length) +
                           (f.hole > 0 ? " NUL bytes at " : " bytes at ") + path + ":";
            EXPECT_NE(std::string::npos, ran.output.find(told)) << told << "\n"
                                                                << ran.output.substr(0, 2000);
            if (json) {
                EXPECT_NE(std::string::npos, ran.output.find(f.hole > 0 ? "\"kind\":\"gap\""
                                                                        : "\"kind\":\"unparsed\""));
            }
            // Of an unparsed run, its first 64 KiB are shown (as JSON, every byte as it is).
            EXPECT_LT(ran.output.size(), 256 * 1024u) << "an unparsed entry keeps 64 KiB";
        }
        fs::remove(path);
    }
}

// -o raw gives the file back byte for byte, also the NULs of a gap and the bytes of an unparsed
// run beyond what its entry keeps; -n gives the last entries' bytes whole.
TEST_F(ReadSide, RawOutputGivesGapsAndLongRunsBackByteForByte) {
    const std::string path = dir_.File("240305.EVT");
    testutil::WriteFile(path, Record(1, "first"));
    fs::resize_file(path, fs::file_size(path) + 3 * kMiB);  // a hole where the system has them
    testutil::AppendFile(path, Record(2, "second"));
    std::string run;
    for (int i = 0; i < 300000; ++i) {
        run += static_cast<char>('a' + i % 26);
    }
    testutil::AppendFile(path, run);
    testutil::AppendFile(path, Record(3, "third"));
    const std::string file = testutil::ReadFile(path);
    const Ran all = RunTool(dir_, {"show", kWriterFormat, "-o", "raw", path}, 60000);
    EXPECT_EQ(0, all.status);
    EXPECT_TRUE(all.output == file) << all.output.size() << " bytes of " << file.size();
    const Ran last = RunTool(dir_, {"show", kWriterFormat, "-o", "raw", "-n", "2", path}, 60000);
    EXPECT_EQ(0, last.status);
    EXPECT_TRUE(last.output == run + Record(3, "third")) << last.output.size() << " bytes";
}

// Names of a directory that stand for no regular file are passed over, each named once with its
// kind, and never followed or waited on; the day files beside them are read. A FIFO or device
// given by name is refused at once.
TEST_F(ReadSide, OnlyRegularFilesOfADirectoryAreRead) {
    testutil::WriteFile(dir_.File("240305.EVT"), Record(1, "the day's record"));
    fs::create_directory(dir_.File("270101.EVT"));
    struct Named {
        const char* name;
        const char* kind;
    };
    std::vector<Named> named = {{"270101.EVT", "a directory"}};
#ifndef _WIN32
    ASSERT_EQ(0, mkfifo(dir_.File("240306.EVT").c_str(), 0600));
    const std::string secret = dir_.File("secret.txt");
    testutil::WriteFile(secret, "root:the shadow of a password");
    fs::create_symlink(secret, dir_.File("240307.EVT"));
    fs::create_symlink("/dev/zero", dir_.File("240308.EVT"));
    named.push_back({"240306.EVT", "a FIFO"});
    named.push_back({"240307.EVT", "a symbolic link"});
    named.push_back({"240308.EVT", "a symbolic link"});
#endif
    const std::vector<std::vector<std::string>> commands = {
        {"show", kWriterFormat},
        {"show", kWriterFormat, "--dir", dir_.path()},
        {"show", kWriterFormat, "-r"},
        {"report", kWriterFormat, "-o", "json"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command.back());
        const Ran ran = RunTool(dir_, command, 20000);
        ASSERT_TRUE(ran.ended) << "the reading hung";
        EXPECT_EQ(0, ran.status) << ran.output;
        EXPECT_EQ(std::string::npos, ran.output.find("shadow")) << ran.output;
        if (command[0] == "show") {
            EXPECT_NE(std::string::npos, ran.output.find("the day's record")) << ran.output;
        } else {
            EXPECT_NE(std::string::npos, ran.output.find("\"records\": 1")) << ran.output;
        }
        for (const Named& n : named) {
            const std::string told = std::string(n.name) + "\": " + n.kind;
            const size_t first = ran.output.find(told);
            EXPECT_NE(std::string::npos, first) << told << "\n" << ran.output;
            EXPECT_EQ(std::string::npos, ran.output.find(told, first + 1)) << "told once: " << told;
        }
    }
    // A follow passes them over as well, and tells each once, also when it lists the
    // directory again.
    const Ran followed =
        RunTool(dir_, {"show", kWriterFormat, "--follow", "--dir", dir_.path()}, 1500);
    EXPECT_FALSE(followed.ended) << followed.output;
    EXPECT_NE(std::string::npos, followed.output.find("the day's record")) << followed.output;
    for (const Named& n : named) {
        const std::string told = std::string(n.name) + "\": " + n.kind;
        const size_t first = followed.output.find(told);
        EXPECT_NE(std::string::npos, first) << told << "\n" << followed.output;
        EXPECT_EQ(std::string::npos, followed.output.find(told, first + 1))
            << "told once: " << told;
    }
#ifndef _WIN32
    // Given by name, a FIFO and a device are refused at once, and the other files are read.
    for (const char* name : {"240306.EVT", "240308.EVT"}) {
        const Ran ran =
            RunTool(dir_, {"show", kWriterFormat, dir_.File(name), dir_.File("240305.EVT")}, 20000);
        ASSERT_TRUE(ran.ended) << name << ": the reading hung";
        EXPECT_EQ(1, ran.status) << ran.output;
        EXPECT_NE(std::string::npos, ran.output.find("not a regular file")) << ran.output;
        EXPECT_NE(std::string::npos, ran.output.find("the day's record")) << ran.output;
    }
#endif
}

}  // namespace
