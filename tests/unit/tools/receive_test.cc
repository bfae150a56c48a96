// The collector's end of the copy: lines of a node's day file, each with its offset, in any order
// and any number of times, make the node's file byte for byte; what is no line of a day file is
// dropped without a file; a copy that cannot be written says so and takes the line when it
// comes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "os/seams.h"
#include "reader/receive.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// Feeds the receiver made-up messages and checks three things against one another: the copies
// below a temporary directory, the replies, and what was told. NodeFile and Message build the
// input, Receive runs RunReceiver once over strings, and Count tallies texts in what comes back. A
// first OK comes before any message is answered, so the expected number of replies is one more
// than the number of whole messages. The hole test instead drives a Receiver directly, because it
// sets the clock itself; the journal test swaps the event log's reporting function and puts the
// former one back.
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
        // The remainders 3 and 5 of 7 fall on different lines, so a line is either long or full of
        // odd bytes. The long ones need at least 4 lines to show up, the odd bytes at least 6.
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

// Gives for example "node07 261225.EVT 38 text" without an LF. The LF that ends a message is the
// caller's to add; the line itself may hold spaces and tabs, since it is the rest after the third
// space.
std::string Message(const std::string& node, const std::string& file, const Line& line) {
    return node + " " + file + " " + std::to_string(line.offset) + " " + line.bytes;
}

// The order of the fields matters: Receive fills them by position from the output stream, the
// error stream and the returned status.
struct Received {
    std::string replies;
    std::string told;
    int status;
};

Received Receive(const std::string& base, const std::string& input,
                 const ReceiveSettings& settings = {}) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunReceiver(base, settings, in, out, err);
    return {out.str(), err.str(), status};
}

// Steps on by one character after a match, so overlapping matches would count too; the texts
// looked for here cannot overlap themselves.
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
    // Takes the indexes 0, 3, up to 297: 100 lines twice, so 400 messages are sent. The summary's
    // 100 again rests on this number.
    for (size_t i = 0; i < lines.size(); i += 3) {
        sent.push_back(lines[i]);
    }
    // The fixed seed gives the same order on every run with the same standard library, so a
    // failure can be repeated.
    std::shuffle(sent.begin(), sent.end(), std::mt19937(7));
    std::string input;
    for (const Line& line : sent) {
        input += Message("node07", "261225.EVT", line) + "\n";
    }
    const Received run = Receive(base.path(), input);
    EXPECT_EQ(0, run.status);
    // 400 messages and the first OK make 401.
    EXPECT_EQ(static_cast<int>(sent.size()) + 1, Count(run.replies, "OK\n")) << run.replies;
    EXPECT_EQ(std::string::npos, run.replies.find("ERROR"));
    EXPECT_EQ(file, testutil::ReadFile(base.File("node07/261225.EVT")));
    // Each line sent again is known as such, and so is every line that came early.
    EXPECT_NE(std::string::npos, run.told.find(" 100 again, 0 rewritten, 0 refused")) << run.told;
    // The space before the 0 matters: without it, a count such as 10 early would match as well and
    // fail the test.
    EXPECT_EQ(std::string::npos, run.told.find(" 0 early")) << run.told;
}

TEST(Receive, ManyNodesAndFilesAtOnceEachGetTheirOwnCopy) {
    // More copies than stay open: those closed are opened again where they were left.
    testutil::TempDir base;
    std::vector<Line> lines;
    const std::string file = NodeFile(5, &lines);
    std::string input;
    // The line is the outermost loop, so consecutive messages go to different copies: each of the
    // 80 copies gets its next line only after the 79 others have had theirs. With the loops turned
    // round, a copy would be finished before the next one began.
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
    // The end of each message says which rule it breaks. A new case needs only a line here, since
    // the expected counts come from the array's size.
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
        "node07 241399.EVT 0 no such day",
        "node07 271301.EVT 0 no such month",
        "node07 270229.EVT 0 no 29 February in 2027",
        "node07 261200.EVT 0 no day 0",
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
    // A dropped message is answered OK like a written one. An error would ask for it again, and it
    // would be no better the next time.
    EXPECT_EQ(count + 1, Count(run.replies, "OK\n")) << "dropped, not sent again";
    EXPECT_EQ(count, Count(run.told, "dropped a message: ")) << run.told;
    // Looks at the base itself, so a node's directory left behind without a file would fail too.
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
    // The OK is the first one, before any message; the ERROR answers the line. The status is still
    // 0, as a copy that cannot be written does not end the run.
    EXPECT_NE(std::string::npos, run.replies.find("OK\nERROR: ")) << run.replies;
    EXPECT_NE(std::string::npos, run.replies.find("node07")) << "names the path: " << run.replies;
    std::filesystem::remove(base.File("node07"));
    // Sends the failed line again before the next one, as a sender does that got an ERROR for it.
    run = Receive(base.path(), first + Message("node07", "261225.EVT", lines[1]) + "\n");
    EXPECT_EQ("OK\nOK\nOK\n", run.replies);
    EXPECT_EQ(file, testutil::ReadFile(base.File("node07/261225.EVT")));
}

TEST(Receive, ANodesFileMadeAnewWritesOverItsCopyAndSaysSo) {
    testutil::TempDir base;
    ASSERT_EQ(0, Receive(base.path(), "node07 261225.EVT 0 first made\r\n").status);
    const Received run = Receive(base.path(), "node07 261225.EVT 0 made anew\r\n");
    // The new line with its CR and LF has 11 bytes, the old one had 12. Only the first 11 are
    // compared, so the check does not depend on what becomes of the old last byte.
    EXPECT_EQ("made anew\r\n", testutil::ReadFile(base.File("node07/261225.EVT")).substr(0, 11));
    EXPECT_NE(std::string::npos, run.told.find("other bytes stood at offset 0 of ")) << run.told;
    EXPECT_NE(std::string::npos, run.told.find("1 rewritten")) << run.told;
}

TEST(Receive, ABaseThatIsNoDirectoryEndsAtOnceNamingIt) {
    testutil::TempDir scratch;
    const std::string missing = scratch.File("none");
    const Received run = Receive(missing, "node07 261225.EVT 0 x\n");
    EXPECT_EQ(1, run.status);
    // Not even the first OK is written, so a sender waiting for it hands over no message.
    EXPECT_EQ("", run.replies) << "never ready";
    EXPECT_NE(std::string::npos, run.told.find(missing)) << run.told;
}

TEST(Receive, EmptyLinesThatTheNodeDoesNotSendReachTheCopy) {
    // The node sends every line but the empty ones; the line after one tells its LF.
    for (const std::string& file : {
             // Each text must end in LF: otherwise find gives npos below, npos + 1 wraps to 0 and
             // the loop starts over without end. Each must also end in a line that is sent,
             // because an empty last line has none after it to tell its LF. A line of a lone CR is
             // not empty and is sent.
             std::string("27.12.2026 07:00:00 [P1] Pump 3 tripped\n\nsee the shift log\r\n\r\n"),
             std::string("\nafter an empty first line\r\n"),
             std::string("a\n\nb\n\nc\n"),
         }) {
        testutil::TempDir base;
        std::vector<std::string> messages;
        for (size_t at = 0; at < file.size();) {
            const size_t end = file.find('\n', at);
            // Leaves out the empty lines but still counts their LF. "a\n\nb\n\nc\n" gives a at 0,
            // b at 3 and c at 6; the LFs at 2 and 5 are in no message and follow only from the
            // offsets of b and c.
            if (end > at) {
                messages.push_back("node07 261227.EVT " + std::to_string(at) + " " +
                                   file.substr(at, end - at));
            }
            at = end + 1;
        }
        std::reverse(messages.begin(), messages.end());  // the late ones first
        std::string input;
        for (const std::string& message : messages) {
            input += message + "\n";
        }
        const Received run = Receive(base.path(), input);
        EXPECT_EQ(file, testutil::ReadFile(base.File("node07/261227.EVT"))) << run.told;
    }
}

TEST(Receive, ALineFarPastItsCopyIsRefusedNamingNodeFileAndOffsetAndTheNextIsTaken) {
    testutil::TempDir base;
    ReceiveSettings settings;
    // The window counts from the end of the copy. After "first\n" the copy of node07 ends at 6, so
    // 1006 is the last offset taken; the copy of node08 is empty, so 1001 is one too many.
    settings.window = 1000;
    const Received run = Receive(base.path(),
                                 "node07 261225.EVT 0 first\n"
                                 "node07 261225.EVT 1000000000000 far away\n"
                                 "node07 261225.EVT 1006 within the window\n"
                                 "node08 261225.EVT 1001 past an empty copy\n",
                                 settings);
    // The refused lines are answered OK too, so they are not sent again and do not hold up the
    // line after them.
    EXPECT_EQ("OK\nOK\nOK\nOK\nOK\n", run.replies);
    for (const char* named : {"node07, file 261225.EVT: a line at offset 1000000000000",
                              "node08, file 261225.EVT: a line at offset 1001"}) {
        EXPECT_NE(std::string::npos, run.told.find(named)) << run.told;
    }
    // The line at 1006 has 17 bytes and its LF: 1006 + 18 = 1024. The far line has therefore not
    // stretched the file.
    EXPECT_EQ(1024u, std::filesystem::file_size(base.File("node07/261225.EVT")));
    // A refusal comes before anything is made on disk, the node's directory included.
    EXPECT_FALSE(std::filesystem::exists(base.File("node08")));
}

TEST(Receive, ALineAtTheNodesLimitIsWrittenWithoutAnLineEndAndTheCutIsTold) {
    testutil::TempDir base;
    ReceiveSettings settings;
    settings.maxLine = 60;  // the node's message: 29 bytes of framing, "node07", "0" and 24 more
    const std::string cut(24, 'x');  // the node's line was longer: it sent 24 bytes of it
    const Received run =
        Receive(base.path(),
                "node07 261225.EVT 0 " + cut + "\n" + "node07 261225.EVT 34 next\n" +
                    "node07 261225.EVT 40 " + std::string(200, 'y') + "\n" +
                    "node07 261225.EVT 40 " + std::string(61, 'z') + "\n",
                settings);
    // The 24 bytes sent fill offsets 0 to 23. The line at 34 proves an LF at 33, so the 9 bytes
    // from 24 to 32 are the part cut off, and they read as zeros. An LF right after the cut would
    // have put a line end where the node's file has none.
    EXPECT_EQ(cut + std::string(9, '\0') + "\nnext\n",
              testutil::ReadFile(base.File("node07/261225.EVT")));
    EXPECT_NE(std::string::npos,
              run.told.find("the line at offset 0 reached the node's line limit"))
        << run.told;
    EXPECT_NE(std::string::npos, run.told.find("1 cut")) << run.told;
    // The lines of 200 and of 61 bytes are both longer than maxLine on their own, the second by
    // just one byte. Neither reaches the copy, which ends after "next".
    EXPECT_EQ(2, Count(run.told, "dropped a message: ")) << "too long to be one: " << run.told;
    EXPECT_EQ("OK\nOK\nOK\nOK\nOK\n", run.replies);
}

TEST(Receive, AFilesEndWithoutALineEndIsWrittenAsItIsAndItsLineWhenItEnds) {
    testutil::TempDir base;
    const std::string copy = base.path() + "/node07/261225.EVT";  // as receive names it
    // The minus after the offset marks a line that has no LF yet, so none is written. The second
    // sending finds the same bytes in place and counts as again.
    Received run = Receive(base.path(),
                           "node07 261225.EVT 0 first\n"
                           "node07 261225.EVT 6- the day's last, cut\n"
                           "node07 261225.EVT 6- the day's last, cut\n");
    EXPECT_EQ("first\nthe day's last, cut", testutil::ReadFile(copy));
    EXPECT_NE(std::string::npos, run.told.find(" 1 again,")) << run.told;
    // The node's file went on after all: its file input sends the whole line.
    run = Receive(base.path(), "node07 261225.EVT 6 the day's last, cut and more\n");
    EXPECT_EQ("first\nthe day's last, cut and more\n", testutil::ReadFile(copy));
    // The whole line begins with the bytes already in the copy, so it only extends them. Counting
    // that as rewritten would report a node's file made anew where there was none.
    EXPECT_NE(std::string::npos, run.told.find(" 0 rewritten")) << run.told;
}

TEST(Receive, InputThatEndsInsideAMessageWritesNothingOfIt) {
    testutil::TempDir base;
    const Received run = Receive(base.path(), "node07 261225.EVT 0 whole\nnode07 261225.EVT 6 cu");
    EXPECT_EQ("whole\n", testutil::ReadFile(base.File("node07/261225.EVT")));
    // One OK at the start and one for the whole message. The cut message must get none, or the
    // sender would take it as delivered.
    EXPECT_EQ("OK\nOK\n", run.replies) << "the cut one is not answered";
    EXPECT_NE(std::string::npos, run.told.find("ended inside a message")) << run.told;
}

TEST(Receive, AHoleOpenTheSetTimeIsToldOnceAndAgainWhenItFills) {
    testutil::TempDir base;
    Receiver receiver;
    receiver.base = base.path();
    receiver.settings.holeReportMs = 60000;
    std::string why;
    // Returns nothing because ASSERT_EQ needs a void function. A failure in it leaves only this
    // lambda, and the test goes on.
    auto take = [&](uint64_t nowMs, const std::string& message) {
        receiver.nowMs = nowMs;
        ASSERT_EQ(ReceiveResult::kDone, ReceiveMessage(&receiver, message, &why)) << why;
    };
    // Moves the clock and gives the reports of this one look as text; an empty string means there
    // was nothing to tell.
    auto look = [&](uint64_t nowMs) {
        receiver.nowMs = nowMs;
        std::string texts;
        for (const HoleReport& report : CheckHoles(&receiver)) {
            texts += (report.open ? "open: " : "filled: ") + report.text + "\n";
        }
        return texts;
    };
    const std::string copy = base.path() + "/node07/261225.EVT";  // as receive names it
    // The node's file: "first\n" at 0, "second\n" at 6, "third\n" at 13, "fourth\n" at 19,
    // "fifth\n" at 26; the second and the fourth come late.
    take(1000, "node07 261225.EVT 0 first");
    take(1000, "node07 261225.EVT 13 third");
    take(1000, "node07 261225.EVT 26 fifth");
    // The holes were seen at 1000 and the set time is 60000 ms: at 60999 they are 59999 ms old and
    // not yet told, at 61000 they are.
    EXPECT_EQ("", look(60999));
    const std::string open = look(61000);
    // "second\n" has 7 bytes, but only 6 are missing: the line at 13 already proves the LF at 12.
    // The same holds for "fourth\n" and the LF at 25.
    EXPECT_NE(std::string::npos, open.find("open: 6 bytes missing at offset 6 of " + copy)) << open;
    EXPECT_NE(std::string::npos, open.find("open: 6 bytes missing at offset 19 of " + copy))
        << open;
    EXPECT_EQ("", look(62000)) << "told once";
    take(70000, "node07 261225.EVT 6 second");
    // The 69 s run from 1000, when the hole was seen, to 70000, not from the first report at
    // 61000.
    EXPECT_EQ("filled: the hole at offset 6 of " + copy + " is filled after 69 s\n", look(70000));
    // Another receiving end writes the other line.
    {
        // Opened for reading and writing, so the copy is not truncated. The block closes the file
        // before the next look, which must find the bytes on disk, as no message brings them. The
        // LF at 25 is already there, so only the 6 bytes from 19 are written.
        std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(19);
        file << "fourth";
    }
    EXPECT_EQ("filled: the hole at offset 19 of " + copy + " is filled after 79 s\n", look(80000));
    EXPECT_EQ("first\nsecond\nthird\nfourth\nfifth\n", testutil::ReadFile(copy));
    // A filled hole is no longer watched, so it is neither told again nor takes up one of the
    // watched places.
    EXPECT_TRUE(receiver.holes.empty());
}

TEST(Receive, MoreHolesThanAreWatchedGiveUpTheOldestAndCountThem) {
    testutil::TempDir base;
    std::string input;
    // A line every 10 bytes, each leaving room before it.
    for (size_t line = 0; line < Receiver::kHoles + 3; ++line) {
        input += "node07 261225.EVT " + std::to_string(10 * line + 5) + " x\n";
    }
    const Received run = Receive(base.path(), input);
    EXPECT_NE(std::string::npos, run.told.find(" 3 holes no longer watched"))
        << run.told.substr(run.told.size() - std::min<size_t>(run.told.size(), 300));
}

// What the journal was told, through the event log's seam.
std::vector<std::string> journalTexts;
// Keeps the first text of a report as a copy of its own, so the caller's memory may go after the
// call. It returns 1, which stands for success with the event log's reporting function. A plain
// function cannot capture, hence the vector outside it.
int KeepReport(OsHandle, uint16_t, uint16_t, uint32_t, int16_t count, const char* const* texts,
               uint32_t, const void*) {
    if (count > 0) {
        journalTexts.emplace_back(texts[0]);
    }
    return 1;
}

TEST(Receive, HolesAndCutLinesAreToldToTheJournal) {
    testutil::TempDir base;
    journalTexts.clear();
    // The setter hands back the function used until now. It is put back before the checks, so that
    // later tests in the same program do not report into journalTexts.
    const ReportEventFn real = SeamSetReportEvent(KeepReport);
    ReceiveSettings settings;
    // With 0 a hole is due as soon as it is seen; the run is too short to wait for any longer
    // time.
    settings.holeReportMs = 0;
    settings.maxLine = 46;  // 29 bytes of framing, "node07", "0" and 10 of the line
    const Received run = Receive(base.path(),
                                 "node07 261225.EVT 0 0123456789\n"
                                 "node07 261225.EVT 40 late\n",
                                 settings);
    SeamSetReportEvent(real);
    std::string told;
    for (const std::string& text : journalTexts) {
        told += text + "\n";
    }
    EXPECT_NE(std::string::npos, told.find("the line at offset 0 reached the node's line limit"))
        << told;
    // The cut line fills 0 to 9, and the line at 40 proves the LF at 39, so 10 to 38 are missing:
    // 29 bytes. That this equals the 29 bytes of framing is chance.
    EXPECT_NE(std::string::npos, told.find("29 bytes missing at offset 10 of ")) << told;
}

}  // namespace
