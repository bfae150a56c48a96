// The collector's end of the copy: lines of a node's day file, each with its offset, in any order
// and any number of times, make the node's file byte for byte; what is no line of a day file is
// dropped without a file; a copy that cannot be written says so and takes the line when it
// comes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tools/receive.h"

using namespace tarvo;

namespace {

struct Line {
    size_t offset;
    std::string bytes;  // without its LF
};

// A day file's lines: records of CR LF lines, cut records that run on in the next one, tabs,
// escapes and bytes of 8-bit code pages.
std::string NodeFile(int lines, std::vector<Line>* split) {
    std::string file;
    for (int i = 0; i < lines; ++i) {
        std::string line = "25.12.2026 11:00:" + std::to_string(i % 60) + " [node07::P" +
                           std::to_string(i) + "] text";
        if (i % 7 == 3) {
            line += std::string(230, 'x');
        } else if (i % 7 == 5) {
            line += " \xe9\xfc \x81\x40 tab\there esc\x1b[0m";
        }
        line += '\r';
        split->push_back({file.size(), line});
        file += line + "\n";
    }
    return file;
}

std::string Message(const std::string& node, const std::string& file, const Line& line) {
    return node + " " + file + " " + std::to_string(line.offset) + " " + line.bytes;
}

struct Received {
    std::string replies;
    std::string told;
    int status;
};

Received Receive(const std::string& base, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunReceiver(base, in, out, err);
    return {out.str(), err.str(), status};
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Receive, LinesInAnyOrderAndAnyNumberOfTimesMakeTheNodesFile) {
    testutil::TempDir base;
    std::vector<Line> lines;
    const std::string file = NodeFile(300, &lines);
    // Every line once, a third of them twice, shuffled: rsyslog sends again after a restart and
    // may send the blocks of its queue out of order.
    std::vector<Line> sent = lines;
    for (size_t i = 0; i < lines.size(); i += 3) {
        sent.push_back(lines[i]);
    }
    std::shuffle(sent.begin(), sent.end(), std::mt19937(7));
    std::string input;
    for (const Line& line : sent) {
        input += Message("node07", "261225.EVT", line) + "\n";
    }
    const Received run = Receive(base.path(), input);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(static_cast<int>(sent.size()) + 1, Count(run.replies, "OK\n")) << run.replies;
    EXPECT_EQ(std::string::npos, run.replies.find("ERROR"));
    EXPECT_EQ(file, testutil::ReadFile(base.File("node07/261225.EVT")));
    // Each line sent again is known as such, and so is every line that came early.
    EXPECT_NE(std::string::npos, run.told.find(" 100 again, 0 rewritten, 0 refused")) << run.told;
    EXPECT_EQ(std::string::npos, run.told.find(" 0 early")) << run.told;
}

TEST(Receive, ManyNodesAndFilesAtOnceEachGetTheirOwnCopy) {
    // More copies than stay open: those closed are opened again where they were left.
    testutil::TempDir base;
    std::vector<Line> lines;
    const std::string file = NodeFile(5, &lines);
    std::string input;
    for (const Line& line : lines) {
        for (int node = 0; node < 40; ++node) {
            for (const char* day : {"261224.EVT", "261225.EVT"}) {
                input += Message("node" + std::to_string(node), day, line) + "\n";
            }
        }
    }
    ASSERT_EQ(0, Receive(base.path(), input).status);
    for (int node = 0; node < 40; ++node) {
        for (const char* day : {"261224.EVT", "261225.EVT"}) {
            EXPECT_EQ(file,
                      testutil::ReadFile(base.File("node" + std::to_string(node) + "/" + day)))
                << node << " " << day;
        }
    }
}

TEST(Receive, WhatIsNoLineOfADayFileIsDroppedWithoutAFile) {
    testutil::TempDir base;
    const char* const messages[] = {
        ".. 261225.EVT 0 climbs out of the base",
        ". 261225.EVT 0 the base itself",
        ".hidden 261225.EVT 0 a node's name starts with a letter or digit",
        "a/b 261225.EVT 0 a separator",
        "a\\b 261225.EVT 0 a separator",
        " 261225.EVT 0 no node",
        "node07 ../x.EVT 0 a file's name that climbs",
        "node07 261225.evt 0 not a day file",
        "node07 2612255.EVT 0 not a day file",
        "node07 ALARM.INI 0 not a day file",
        "node07 261225.EVT -1 no offset",
        "node07 261225.EVT 1e3 no offset",
        "node07 261225.EVT 99999999999999 far past any day file",
        "node07 261225.EVT",
        "node07",
    };
    std::string input;
    for (const char* message : messages) {
        input += std::string(message) + "\n";
    }
    const Received run = Receive(base.path(), input);
    EXPECT_EQ(0, run.status);
    const int count = static_cast<int>(std::size(messages));
    EXPECT_EQ(count + 1, Count(run.replies, "OK\n")) << "dropped, not sent again";
    EXPECT_EQ(count, Count(run.told, "dropped a message: ")) << run.told;
    EXPECT_TRUE(std::filesystem::is_empty(base.path()));
}

TEST(Receive, ACopyThatCannotBeWrittenSaysSoAndTakesTheLineWhenItComesAgain) {
    testutil::TempDir base;
    std::vector<Line> lines;
    const std::string file = NodeFile(2, &lines);
    // A file where the node's directory belongs: nothing can be made below it.
    testutil::WriteFile(base.File("node07"), "");
    const std::string first = Message("node07", "261225.EVT", lines[0]) + "\n";
    Received run = Receive(base.path(), first);
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.replies.find("OK\nERROR: ")) << run.replies;
    EXPECT_NE(std::string::npos, run.replies.find("node07")) << "names the path: " << run.replies;
    std::filesystem::remove(base.File("node07"));
    run = Receive(base.path(), first + Message("node07", "261225.EVT", lines[1]) + "\n");
    EXPECT_EQ("OK\nOK\nOK\n", run.replies);
    EXPECT_EQ(file, testutil::ReadFile(base.File("node07/261225.EVT")));
}

TEST(Receive, ANodesFileMadeAnewWritesOverItsCopyAndSaysSo) {
    testutil::TempDir base;
    ASSERT_EQ(0, Receive(base.path(), "node07 261225.EVT 0 first made\r\n").status);
    const Received run = Receive(base.path(), "node07 261225.EVT 0 made anew\r\n");
    EXPECT_EQ("made anew\r\n", testutil::ReadFile(base.File("node07/261225.EVT")).substr(0, 11));
    EXPECT_NE(std::string::npos, run.told.find("other bytes stood at 0 of ")) << run.told;
    EXPECT_NE(std::string::npos, run.told.find("1 rewritten")) << run.told;
}

TEST(Receive, ABaseThatIsNoDirectoryEndsAtOnceNamingIt) {
    testutil::TempDir scratch;
    const std::string missing = scratch.File("none");
    const Received run = Receive(missing, "node07 261225.EVT 0 x\n");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.replies) << "never ready";
    EXPECT_NE(std::string::npos, run.told.find(missing)) << run.told;
}

}  // namespace
